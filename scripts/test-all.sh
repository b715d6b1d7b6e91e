#!/usr/bin/env bash
# make test: the plain tree and its tests, the package (on CI), the sanitizer tree and its
# tests, the fuzz targets. Two cores would sit half idle while tests wait on their calls and
# timers, so the sanitizer tree (which holds the fuzz targets) compiles in the background at
# the lowest priority from the moment the plain tree is built, and the fuzz targets run the
# same way while the sanitizer tests run; each stage still stops the run when it fails.
set -euo pipefail

# All of it is read before it runs, so that an edit to this file cannot reach a run under way.
main() {
  cd "$(dirname "$0")/.."
  BUILD=${BUILD:-build}
  ASAN_BUILD=${ASAN_BUILD:-build-asan}
  export BUILD ASAN_BUILD

  stage() { echo "== $(date -u +%H:%M:%S) $*"; }

  stage "plain build"
  make --no-print-directory plain-tree

  logs=$BUILD/background
  rm -rf "$logs"
  mkdir -p "$logs"
  # Background work runs in a session of its own, so that a failed run stops all of it; each
  # job writes its exit status when it ends.
  declare -gA sessions=()
  trap 'for s in "${sessions[@]}"; do kill -TERM -- -"$s" 2>/dev/null || true; done' EXIT
  # Starts make target $2 in the background at the lowest priority, logging to $logs/$1.log.
  background() {
    setsid bash -c 'nice -n 19 make --no-print-directory "$2" >"$3/$1.log" 2>&1; echo $? >"$3/$1.rc"' \
      job "$1" "$2" "$logs" &
    sessions[$1]=$!
  }
  # Waits for a background job; fails the run with its log when the job failed.
  await() {
    local name=$1
    while [ ! -s "$logs/$name.rc" ]; do
      kill -0 "${sessions[$name]}" 2>/dev/null || break
      sleep 2
    done
    if [ "$(cat "$logs/$name.rc" 2>/dev/null)" != 0 ]; then
      echo "the background $name failed:"
      tail -n 80 "$logs/$name.log"
      exit 1
    fi
  }

  background asan asan-tree
  stage "plain tests (the sanitizer tree compiles meanwhile)"
  make --no-print-directory ctest-plain
  stage "package"
  make --no-print-directory package-check
  stage "waiting for the sanitizer tree"
  await asan
  background fuzz fuzz-run
  stage "sanitizer tests (the fuzz targets run meanwhile)"
  make --no-print-directory ctest-asan
  stage "waiting for the fuzz targets"
  await fuzz
  cat "$logs/fuzz.log"
  trap - EXIT
  stage "all tests passed"
}

main "$@"
