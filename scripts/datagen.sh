#!/usr/bin/env bash
# Training positions for the evaluation's tuner: builds the release engine (build/release,
# as scripts/run.sh keeps it) and runs its self-play, `borvik datagen`, with the settings
# below unless given other ones (any of borvik datagen's options may follow).
#
#   scripts/datagen.sh [--games N] [--nodes N] [--concurrency N] [--seed N] [--out FILE] ...
#
# The default run: 10,000 games at 16,000 nodes per move on 3 processes gave about 770,000
# positions in 36 minutes on the development machine (the rate grows with the processes:
# 14 of them make the same in under 10 minutes; the positions per game stay about 77).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF >/dev/null
cmake --build "$build" -j "${BORVIK_JOBS:-4}" --target borvik >/dev/null
exec "$build/borvik" datagen --games 10000 --nodes 16000 --concurrency 3 --seed 1 \
  --out datagen.txt "$@"
