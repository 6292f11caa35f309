#!/usr/bin/env bash
# Fits the evaluation's weights to self-play positions (scripts/datagen.sh makes them):
# builds the release tuner (build/release) and runs it on the data files given, writing the
# fitted table over chess/eval_weights_table.h (git diff shows what moved; rebuild, bench
# and play a match before keeping it). Options after the files go to bench_tune.
#
#   scripts/tune.sh DATA [DATA ...] [--epochs N] [--rate R] [--l2 L] [--threads N] ...
#
# The fit is quick beside the data: loading traces about 10,000 positions per second and
# thread (each through its capture line), and an epoch over 700,000 positions takes well
# under a second on 4 threads.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
data=()
while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
  data+=(--data "$1")
  shift
done
[ ${#data[@]} -gt 0 ] || { echo "usage: scripts/tune.sh DATA [DATA ...] [bench_tune options]" >&2; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF >/dev/null
cmake --build "$build" -j "${BORVIK_JOBS:-4}" --target bench_tune >/dev/null
exec "$build/bench/bench_tune" "${data[@]}" --out "$root/chess/eval_weights_table.h" \
  --epochs 2000 --rate 0.5 --threads 4 --report 50 "$@"
