# Installation (cmake --install) and the Debian package (make package).
#
#   bin/                               quorvel, quorvel-hidprobe
#   share/quorvel/                     catalogues, lang/, Skins/, Currency.ini, icons/, handsets/
#   share/applications/                the desktop entry (also the callto: handler)
#   share/metainfo/                    the AppStream description
#   share/icons/hicolor/<n>x<n>/apps/  the program icon at every size drawn
#   lib/udev/rules.d/                  the handset access rule, naming the installed probe
#   share/doc/quorvel/                 copyright and changelog
#   share/man/man1/                    the manual pages
#
# The program finds share/quorvel relative to its executable (QUORVEL_DATA_FROM_PROGRAM), so
# the installation may be moved as a whole; per-user files go under $XDG_DATA_HOME/quorvel.

set(QUORVEL_DESKTOP_ID com.quorvel.Quorvel)
set(QUORVEL_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/quorvel)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS quorvel quorvel-hidprobe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Read-only data: what build/bin holds beside the executable, without the build's own files.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${QUORVEL_DATA_INSTALL_DIR}
        PATTERN CMakeLists.txt EXCLUDE
        PATTERN "*.in" EXCLUDE
        PATTERN desktop EXCLUDE
        PATTERN udev EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/Messages.ini DESTINATION ${QUORVEL_DATA_INSTALL_DIR}/lang/en)

# Desktop integration.
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${QUORVEL_DESKTOP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${QUORVEL_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/desktop/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The udev rule names the installed probe; the prefix is known only when installing (cmake
# --install --prefix, CPack's /usr), so the rule is filled in then.
find_program(QUORVEL_INSTALL_UDEVADM udevadm PATHS /usr/bin /bin /sbin /usr/sbin)
if(NOT QUORVEL_INSTALL_UDEVADM)
  set(QUORVEL_INSTALL_UDEVADM /usr/bin/udevadm)
endif()
install(CODE "
  set(QUORVEL_RULE_TEMPLATE \"${CMAKE_SOURCE_DIR}/resources/udev/70-quorvel-handsets.rules.in\")
  set(QUORVEL_RULE_OUTPUT \"${CMAKE_BINARY_DIR}/install/70-quorvel-handsets.rules\")
  set(QUORVEL_RULE_PROBE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel-hidprobe\")
  set(UDEVADM \"${QUORVEL_INSTALL_UDEVADM}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/QuorvelUdevRule.cmake\")
")

# Debian's documentation files: the copyright and the packaging changelog (compressed with
# gzip -9n, so that the package is the same for the same sources).
set(QUORVEL_DEB_RELEASE 1)
set(QUORVEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/changelog.Debian.in
               ${CMAKE_BINARY_DIR}/install/changelog.Debian @ONLY)
find_program(QUORVEL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/changelog.Debian.gz
  COMMAND ${QUORVEL_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/install/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.Debian)
set(QUORVEL_MAN_PAGES)
foreach(page quorvel.1 quorvel-hidprobe.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/${page}.gz
    COMMAND ${QUORVEL_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/resources/desktop/${page} > ${CMAKE_BINARY_DIR}/install/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/desktop/${page})
  list(APPEND QUORVEL_MAN_PAGES ${CMAKE_BINARY_DIR}/install/${page}.gz)
endforeach()
add_custom_target(quorvel_install_files ALL
  DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.Debian.gz ${QUORVEL_MAN_PAGES})
install(FILES ${QUORVEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/copyright
              ${CMAKE_BINARY_DIR}/install/changelog.Debian.gz
        DESTINATION ${QUORVEL_DOC_DIR})

# make package: one .deb with its dependencies taken from the linked shared libraries. The
# tree is built before (make package and the package test build it first), so packaging does
# not walk every target of the build again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvel developers <developers@quorvel.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVEL_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libavcodec is loaded with dlopen when a call first uses G.723.1, so the package names it
# itself: the version whose headers the program was built with.
pkg_check_modules(QUORVEL_AVCODEC_PKG QUIET libavcodec)
if(QUORVEL_AVCODEC_PKG_VERSION MATCHES "^([0-9]+)\\.")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libavcodec${CMAKE_MATCH_1} | libavcodec-extra${CMAKE_MATCH_1}")
endif()
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorvel.com/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "softphone for a prepaid H.323 calling service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel registers with the service's H.323 gatekeeper, places and receives
calls, and keeps an address book, a call history and an answering machine
in an encrypted store. It handles callto: links and works with USB
telephone handsets.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
