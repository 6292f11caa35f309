#!/usr/bin/env bash
# Builds every variant and runs every test:
#   default  built-in single-process transport
#   mpi      -DBORVIK_MPI=ON, linked against OpenMPI
#   asan     default transport under AddressSanitizer + UndefinedBehaviorSanitizer
# then the checks beyond CTest:
#   bench    the search bench's signature against the last "Bench: N" of the git history
#   memcheck Valgrind over a UCI session of the release engine and over test_search
#   fuzz     clang libFuzzer targets (ASan + UBSan), each FUZZ_SECONDS (60) from its corpus
# Installs missing Debian packages when run as root (else prints the command and fails).
# Runs without standard input. Exit status 0 only when every variant built and passed and
# every check passed. BUILD_ROOT (default: build) is where the build directories go.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"
exec </dev/null

ensure_packages cmake g++ make libgtest-dev libgmock-dev libopenmpi-dev openmpi-bin stockfish \
  clang libclang-rt-14-dev valgrind gnuplot-nox python3 polyglot iproute2 || { echo "test.sh: FAILED (packages)"; exit 1; }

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

# check NAME COMMAND...: runs one check, records its verdict.
check() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    summary+=("$name: passed")
  else
    summary+=("$name: FAILED")
    status=1
  fi
}

# build DIR CMAKE_ARGS... [-- TARGETS...]: configures and builds outside the test variants.
build() {
  local dir=$1 targets=()
  shift
  local args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift && for t in "$@"; do targets+=(--target "$t"); done
  echo "=== configure and build in $dir"
  if ! cmake -S "$root" -B "$dir" -DBORVIK_WERROR=$werror "${args[@]}" >"$dir.configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" "${targets[@]}"; then
    tail -n 30 "$dir.configure.log"
    return 1
  fi
}

if [ -x "$build_root/default/bench/bench_search" ]; then
  check "bench signature" bash "$root/scripts/bench_signature.sh" \
    "$build_root/default/bench/bench_search" "$root"
else
  summary+=("bench signature: NOT RUN (no default build)"); status=1
fi

memcheck_test_search() {
  (cd "$build_root/default/tests" &&
     valgrind --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite -q \
       --log-file="$build_root/memcheck-test_search.log" ./test_search >/dev/null 2>&1)
  local rc=$?
  grep -E "ERROR SUMMARY|Invalid|uninitiali|definitely lost" "$build_root/memcheck-test_search.log"
  [ $rc -eq 0 ] || { head -n 60 "$build_root/memcheck-test_search.log"; echo "memcheck test_search: status $rc"; }
  return $rc
}
if build "$build_root/release" -DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF -- borvik; then
  check "memcheck UCI session" python3 "$root/scripts/valgrind_session.py" \
    "$build_root/release/borvik" "$build_root/memcheck-uci.log"
else
  summary+=("memcheck UCI session: BUILD FAILED"); status=1
fi
if [ -x "$build_root/default/tests/test_search" ]; then
  check "memcheck test_search" memcheck_test_search
else
  summary+=("memcheck test_search: NOT RUN (no default build)"); status=1
fi

if build "$build_root/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBORVIK_FUZZ=ON \
     -DBORVIK_TESTS=OFF -- fuzz_uci fuzz_messages fuzz_comm fuzz_worker; then
  check "fuzz" bash "$root/scripts/fuzz.sh" "$build_root/fuzz" "${FUZZ_SECONDS:-60}"
else
  summary+=("fuzz: BUILD FAILED"); status=1
fi

if [ $status -eq 0 ]; then verdict=PASSED; else verdict=FAILED; fi
echo "test.sh: $verdict (${summary[*]})"
exit $status
