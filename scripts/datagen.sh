#!/usr/bin/env bash
# Training positions for the evaluation's tuner: builds the release engine (build/release,
# as scripts/run.sh keeps it) and runs its self-play, `borvik datagen`, with the settings
# below unless given other ones (any of borvik datagen's options may follow).
#
#   scripts/datagen.sh [--games N] [--nodes N] [--concurrency N] [--seed N] [--out FILE] ...
#
# Figures of one run at 16,000 nodes per move on 3 processes: about 107 positions per
# second and process while the machine was otherwise quiet, 40 when 30 other processes
# shared its 15 cores; games average 87 searched positions. 2,430 games (212,000
# positions) took 30 minutes on the busy machine. The rate grows with the processes: 14 of
# them on a quiet 15-core machine make the default 10,000 games in about 10 minutes, and
# two hours there give about 10 million positions. At 8,000 nodes per move on 4 processes
# (half the search per move, twice the games in the same time, which the tuner's fit to
# game results wants more than deeper scores) a run on the busy machine made 1.3 million
# positions of 13,300 games in 39 minutes, 1,070 positions per second while it was quiet
# and 560 on average; games averaged 99 searched positions.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF >/dev/null
cmake --build "$build" -j "${BORVIK_JOBS:-4}" --target borvik >/dev/null
exec "$build/borvik" datagen --games 10000 --nodes 16000 --concurrency 3 --seed 1 \
  --out datagen.txt "$@"
