#!/usr/bin/env bash
# Builds every variant and runs every test:
#   default  built-in single-process transport
#   mpi      -DBORVIK_MPI=ON, linked against OpenMPI
#   asan     default transport under AddressSanitizer + UndefinedBehaviorSanitizer
# Installs missing Debian packages when run as root (else prints the command and fails).
# Runs without standard input. Exit status 0 only when every variant built and passed.
# BUILD_ROOT (default: build) is where the three build directories go.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
exec </dev/null

ensure_packages cmake g++ make libgtest-dev libgmock-dev libopenmpi-dev openmpi-bin stockfish \
  clang libclang-rt-14-dev valgrind gnuplot-nox python3 iproute2 || { echo "test.sh: FAILED (packages)"; exit 1; }

build_root="${BUILD_ROOT:-$root/build}"
jobs="${BORVIK_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

declare -A flags=(
  [default]=""
  [mpi]="-DBORVIK_MPI=ON"
  [asan]="-DBORVIK_SANITIZE=ON"
)
mkdir -p "$build_root"
summary=()
status=0
for variant in default mpi asan; do
  dir="$build_root/$variant"
  echo "=== $variant: configure and build in $dir"
  # shellcheck disable=SC2086
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBORVIK_WERROR=$werror \
         ${flags[$variant]} >"$dir.configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs"; then
    [ -f "$dir.configure.log" ] && tail -n 30 "$dir.configure.log"
    summary+=("$variant: BUILD FAILED")
    status=1
    continue
  fi
  echo "=== $variant: tests"
  if (cd "$dir" && ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
        ctest --output-on-failure -j 4 --timeout 300); then
    summary+=("$variant: passed")
  else
    summary+=("$variant: TESTS FAILED")
    status=1
  fi
done

if [ $status -eq 0 ]; then verdict=PASSED; else verdict=FAILED; fi
echo "test.sh: $verdict (${summary[*]})"
exit $status
