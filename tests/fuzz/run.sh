#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a corpus seeded from the samples and from the
# inputs that once found a fault (tests/fuzz/regressions/TARGET, read only). FUZZ_JOBS targets
# (default 1) run side by side, each on one core.
# usage: run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=$1
seconds=${2:-20}
jobs=${FUZZ_JOBS:-1}
fuzz=$build/fuzz
corpus=$build/fuzz-corpus
regressions=$(dirname "$0")/regressions
mkdir -p "$corpus"
"$fuzz/h323_fuzz_seeds" "$corpus/seeds"

# Runs target T's fuzzer; its exit status goes to $fuzz/T.status.
run_one() {
  local t=$1 target=$2
  local extra=()
  [[ -d "$regressions/$t" ]] && extra=("$regressions/$t")
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 -timeout=10 \
    -artifact_prefix="$fuzz/crash-$t-" -print_final_stats=0 \
    "$corpus/$t" "$corpus/seeds/$t" "${extra[@]}" >"$fuzz/$target.log" 2>&1 || rc=$?
  echo "$rc" >"$fuzz/$target.status"
}

targets=()
for t in ras uuie h245 q931 tpkt service ilbc; do
  mkdir -p "$corpus/$t" "$corpus/seeds/$t"
  target="fuzz_h323_$t"
  [[ "$t" == service ]] && target="fuzz_service"
  [[ "$t" == ilbc ]] && target="fuzz_ilbc"
  rm -f "$fuzz/$target.status"
  targets+=("$target")
  echo "$target: ${seconds}s"
  run_one "$t" "$target" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

status=0
for target in "${targets[@]}"; do
  if [ "$(cat "$fuzz/$target.status" 2>/dev/null)" != 0 ]; then
    echo "$target FAILED:"
    tail -n 60 "$fuzz/$target.log"
    status=1
  else
    echo "$target: $(grep -E '^#[0-9]+.*DONE' "$fuzz/$target.log" | tail -n 1 || true)"
  fi
done
exit $status
