#!/usr/bin/env bash
# Fits the evaluation's weights to self-play positions (scripts/datagen.sh makes them):
# builds the release tuner (build/release) and runs it on the data files given, writing the
# fitted table over chess/eval_weights_table.h (git diff shows what moved; rebuild, bench
# and play a match before keeping it). Options after the files go to bench_tune and win
# over the ones below.
#
#   scripts/tune.sh DATA [DATA ...] [bench_tune options]
#
# The settings below: the king-attack table and the mop-up stay; everything else, the
# piece-square tables among it, is fitted, aiming half at the game results and half at the
# search scores (--fixed squares keeps the tables as well; --free NAME fits only the groups
# named). On 1.3 million positions of 13,300 games the tuner read and traced them in 9 s
# and ran its 800 epochs in 55 s on 3 threads; there the free tables lowered the held-out
# loss from 0.10799 to 0.10594, against 0.10655 with them kept, and the held-out loss
# stopped falling after some 400 epochs without rising again. Below a few hundred thousand
# positions keep the tables (--fixed squares): 64 squares per piece need many games each.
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
  --epochs 800 --rate 0.5 --threads 4 --report 100 --score-share 0.5 \
  --fixed "king attack" --fixed mop-up "$@"
