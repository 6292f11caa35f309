#!/usr/bin/env bash
# Builds the release engine (once, or when sources changed) and starts it, ready for a chess
# GUI on standard input and output. Build output goes to standard error and to the build
# directory's build.log, never to standard output.
#
#   scripts/run.sh [ARGS...]                   one process (build/release)
#   scripts/run.sh --processes N [ARGS...]     the distributed engine on N processes: the
#                                              MPI build (build/release-mpi) under mpirun
#
# With N above the number of cores mpirun may over-subscribe them; run as root, mpirun is
# given its run-as-root permission. ARGS go to the engine (e.g. "bench"). BORVIK_BUILD_DIR
# and BORVIK_JOBS choose the build directory and the number of build jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"

processes=0
if [ "${1:-}" = "--processes" ]; then
  if [ $# -lt 2 ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: --processes needs a whole number of processes, 1 or more" >&2
    exit 2
  fi
  processes="$2"
  shift 2
fi

if [ "$processes" -gt 0 ]; then
  ensure_packages cmake g++ make libopenmpi-dev openmpi-bin >&2
  dir="${BORVIK_BUILD_DIR:-$root/build/release-mpi}"
  mpi_flag=-DBORVIK_MPI=ON
else
  ensure_packages cmake g++ make >&2
  dir="${BORVIK_BUILD_DIR:-$root/build/release}"
  mpi_flag=-DBORVIK_MPI=OFF
fi
mkdir -p "$dir"
{
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF "$mpi_flag" &&
  cmake --build "$dir" --target borvik -j "${BORVIK_JOBS:-$(nproc)}"
} </dev/null >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; echo "run.sh: build failed" >&2; exit 1; }

if [ "$processes" -eq 0 ]; then
  exec "$dir/borvik" "$@"
fi
launch=(mpirun -np "$processes")
[ "$processes" -gt "$(nproc)" ] && launch+=(--oversubscribe)
[ "$(id -u)" -eq 0 ] && launch+=(--allow-run-as-root)
exec "${launch[@]}" "$dir/borvik" "$@"
