#!/usr/bin/env bash
# make test: the plain tree and its tests, the package (on CI), the sanitizer tree and its
# tests, the fuzz targets. Two cores would sit half idle while tests wait on their calls and
# timers, so the sanitizer and fuzz trees compile in the background at the lowest priority
# from the moment the plain tree is built; each stage still stops the run when it fails.
set -euo pipefail

# All of it is read before it runs, so that an edit to this file cannot reach a run under way.
main() {
  cd "$(dirname "$0")/.."
  BUILD=${BUILD:-build}
  ASAN_BUILD=${ASAN_BUILD:-build-asan}
  FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
  export BUILD ASAN_BUILD FUZZ_BUILD

  stage() { echo "== $(date -u +%H:%M:%S) $*"; }

  stage "plain build"
  make --no-print-directory plain-tree

  logs=$BUILD/background
  rm -rf "$logs"
  mkdir -p "$logs"
  # Background compilation in a session of its own (so that a failed run stops all of it): the
  # sanitizer tree, then the fuzz targets; each writes its exit status when it ends.
  setsid bash -c '
    nice -n 19 make --no-print-directory asan-tree >"$1/asan.log" 2>&1; echo $? >"$1/asan.rc"
    nice -n 19 make --no-print-directory fuzz-tree >"$1/fuzz.log" 2>&1; echo $? >"$1/fuzz.rc"
  ' background "$logs" &
  background=$!
  trap 'kill -TERM -- -"$background" 2>/dev/null || true' EXIT

  # Waits for a background build and fails the run with its log when it failed.
  await() {
    local name=$1
    while [ ! -s "$logs/$name.rc" ]; do
      kill -0 "$background" 2>/dev/null || break
      sleep 2
    done
    if [ "$(cat "$logs/$name.rc" 2>/dev/null)" != 0 ]; then
      echo "the $name build failed:"
      tail -n 80 "$logs/$name.log"
      exit 1
    fi
  }

  stage "plain tests (the sanitizer tree compiles meanwhile)"
  make --no-print-directory ctest-plain
  stage "package"
  make --no-print-directory package-check
  stage "waiting for the sanitizer tree"
  await asan
  stage "sanitizer tests (the fuzz targets compile meanwhile)"
  make --no-print-directory ctest-asan
  stage "waiting for the fuzz targets"
  await fuzz
  stage "fuzzing"
  make --no-print-directory fuzz-run
  trap - EXIT
  wait "$background" 2>/dev/null || true
  stage "all tests passed"
}

main "$@"
