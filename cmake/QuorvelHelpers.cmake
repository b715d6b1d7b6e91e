# Shared CMake helpers.

find_package(GTest QUIET)

# The tests' own code is built with light optimisation whatever the build type: the code
# under test sits in the libraries, built as the build type says. -O1 compiles a test in about
# two thirds of the time -O3 takes; in a Debug build (the sanitizer tree) -O0 takes about half
# the time of -O1 with the sanitizers on.
function(quorvel_test_compile_settings name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1> $<$<CONFIG:Debug>:-O0>)
endfunction()

# quorvel_test(NAME SOURCES src... LIBS lib... [ENV VAR=VALUE...] [TIMEOUT seconds] [LABELS l...])
# Builds one GoogleTest executable into build/tests and registers it with CTest. GUI tests
# run offscreen; every test gets a bounded time.
function(quorvel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  quorvel_test_compile_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUORVEL_BIN_DIR=${QUORVEL_BIN_DIR};QUORVEL_SHARED_DIR=${CMAKE_SOURCE_DIR}/../shared;${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# quorvel_bench(NAME SOURCES src... LIBS lib...)
# Builds one Google Benchmark executable into build/bench (not run by the tests).
function(quorvel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
