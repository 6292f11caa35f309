#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (-DBORVIK_FUZZ=ON) for a fixed time, all at
# once, each from a copy of its seed corpus fuzz/corpus/<name>/ (the repository's corpus is
# not changed; the seeds, regression inputs of mended faults among them, run first).
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET (60)] [WORK_DIR (BUILD_DIR/fuzz-run)]
#
# Prints each target's closing figures (runs, cov:, ft:, corpus size). Exit status 1 when a
# target reported a crash, a sanitizer error, a leak or an input slower than 60 s; its
# input and log stay in WORK_DIR, and the log's report is printed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: fuzz.sh BUILD_DIR [SECONDS] [WORK_DIR]}" && pwd)"
seconds="${2:-60}"
work="${3:-$build/fuzz-run}"
targets=(uci messages comm worker)

rm -rf "$work"
mkdir -p "$work/Error"
work="$(cd "$work" && pwd)"  # the engine's per-process log directory
pids=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: $bin missing" >&2
    exit 1
  fi
  mkdir -p "$work/$t"
  cp "$root/fuzz/corpus/$t/"* "$work/$t/"
  extra=()
  case $t in
    uci) extra=(-max_len=4096 "-dict=$root/fuzz/uci.dict") ;;
    messages) extra=(-max_len=30000) ;;  # the root-position image has 26,896 bytes
    comm) extra=(-max_len=16384) ;;
    worker) extra=(-max_len=4096) ;;
  esac
  (cd "$work" && exec "$bin" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$work/$t-" "${extra[@]}" "$work/$t" \
      </dev/null >"$work/$t.log" 2>&1) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  rc=$?
  last=$(grep -E '^#[0-9]+' "$work/$t.log" | tail -n 1)
  if [ $rc -ne 0 ]; then
    status=1
    echo "fuzz_$t: FAILED (status $rc) $last"
    grep -E -A 25 'ERROR: |==ERROR|Test unit written|deadly signal|timeout' "$work/$t.log" | head -n 60
    ls "$work/$t-"* 2>/dev/null
  else
    echo "fuzz_$t: ok ${seconds}s $last"
  fi
done
exit $status
