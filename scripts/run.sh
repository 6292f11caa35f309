#!/usr/bin/env bash
# Builds the release engine (once, or when sources changed) and starts it with the given
# arguments, ready for a chess GUI on standard input and output. Build output goes to
# standard error and to build/release/build.log, never to standard output.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
ensure_packages cmake g++ make >&2

dir="${BORVIK_BUILD_DIR:-$root/build/release}"
mkdir -p "$dir"
{
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF &&
  cmake --build "$dir" --target borvik -j "$(nproc)"
} </dev/null >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; echo "run.sh: build failed" >&2; exit 1; }

exec "$dir/borvik" "$@"
