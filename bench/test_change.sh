#!/usr/bin/env bash
# Tests a change for strength: builds the engine of NEW_REF and of BASE_REF (default main),
# each in a temporary git worktree, as Release, and plays them against each other with
# bench/match.py (of this checkout), by default a sequential test [0,5] at 10+0.1 on the
# ECO book bench/openings.txt. The worktrees are removed at the end, also on errors and on
# Ctrl-C; the match ends with the lines a commit message carries (Elo ± interval, games,
# and the SPRT verdict).
#
#   bench/test_change.sh NEW_REF [BASE_REF] [--tc 10+0.1] [--sprt 0,5] [--games N]
#                        [--concurrency K|auto] [--jobs 4] [--mpi NP] [--keep]
#                        [--new-engine PATH] [--base-engine PATH] [-- MATCH_OPTIONS...]
#
# A ref is anything git names (a branch, a tag, a commit); "." is the working tree of this
# checkout as it is, built in its own build/release-test directory. --new-engine and
# --base-engine take ready engines instead of building a ref (then NEW_REF may be left out).
# --games N without --sprt plays a fixed number of games. --mpi NP builds with MPI and runs
# each engine as "mpirun -np NP", which wants a smaller --concurrency. --jobs sets the build
# jobs (default 4); --keep leaves the worktrees and their builds in place and says where.
# Options after "--" go to bench/match.py as they are (e.g. --pgn games.pgn --seed 3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/deps.sh"

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

new_ref="" base_ref="" new_engine="" base_engine=""
tc="10+0.1" sprt="" games="" concurrency="auto" jobs=4 np=0 keep=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tc) tc="$2"; shift 2 ;;
    --sprt) sprt="$2"; shift 2 ;;
    --games) games="$2"; shift 2 ;;
    --concurrency) concurrency="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --mpi) np="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --new-engine) new_engine="$2"; shift 2 ;;
    --base-engine) base_engine="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) usage ;;
    -*) echo "test_change.sh: unknown option $1" >&2; usage ;;
    *)
      if [ -z "$new_ref" ] && [ -z "$new_engine" ]; then new_ref="$1"
      elif [ -z "$base_ref" ]; then base_ref="$1"
      else echo "test_change.sh: one NEW_REF and one BASE_REF at most" >&2; usage
      fi
      shift ;;
  esac
done
if [ -z "$new_ref" ] && [ -z "$new_engine" ]; then usage; fi
if [ -n "$new_ref" ] && [ -n "$new_engine" ]; then
  echo "test_change.sh: NEW_REF or --new-engine, not both" >&2; exit 2
fi
[ -z "$base_engine" ] && [ -z "$base_ref" ] && base_ref=main
if [ -n "$base_ref" ] && [ -n "$base_engine" ]; then
  echo "test_change.sh: BASE_REF or --base-engine, not both" >&2; exit 2
fi
if [ -z "$sprt" ] && [ -z "$games" ]; then sprt="0,5"; fi
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "test_change.sh: --jobs needs a number" >&2; exit 2; }
[[ "$np" =~ ^[0-9]+$ ]] || { echo "test_change.sh: --mpi needs a number of processes" >&2; exit 2; }

if [ "$np" -gt 0 ]; then
  ensure_packages cmake g++ make stockfish libopenmpi-dev openmpi-bin
else
  ensure_packages cmake g++ make stockfish
fi

tmp=""
worktrees=()
cleanup() {
  local w
  if [ "$keep" -eq 1 ]; then
    [ ${#worktrees[@]} -gt 0 ] && echo "Kept: ${worktrees[*]}" >&2
    return 0
  fi
  for w in "${worktrees[@]+"${worktrees[@]}"}"; do
    git -C "$root" worktree remove --force "$w" >/dev/null 2>&1 || rm -rf "$w"
  done
  git -C "$root" worktree prune >/dev/null 2>&1 || true
  [ -n "$tmp" ] && rm -rf "$tmp"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# build REF LABEL: builds the engine of REF and sets `built` to its path (run in this shell,
# not in a subshell, so that cleanup knows the worktree).
build() {
  local ref="$1" label="$2" src dir flags
  if [ "$ref" = "." ]; then
    src="$root"
    dir="$root/build/release-test"
  else
    git -C "$root" rev-parse --verify --quiet "$ref^{commit}" >/dev/null ||
      { echo "test_change.sh: git knows no commit $ref" >&2; return 1; }
    [ -z "$tmp" ] && tmp="$(mktemp -d "${TMPDIR:-/tmp}/borvik-test-change.XXXXXX")"
    src="$tmp/$label"
    git -C "$root" worktree add --detach "$src" "$ref" >/dev/null 2>&1 ||
      { echo "test_change.sh: cannot check out $ref" >&2; return 1; }
    worktrees+=("$src")
    dir="$src/build"
  fi
  flags=(-DCMAKE_BUILD_TYPE=Release -DBORVIK_TESTS=OFF)
  if [ "$np" -gt 0 ]; then flags+=(-DBORVIK_MPI=ON); else flags+=(-DBORVIK_MPI=OFF); fi
  mkdir -p "$dir"
  echo "Building $ref ($(git -C "$src" rev-parse --short HEAD)) in $dir" >&2
  {
    cmake -S "$src" -B "$dir" "${flags[@]}" &&
    cmake --build "$dir" --target borvik -j "$jobs"
  } </dev/null >"$dir/build.log" 2>&1 ||
    { tail -40 "$dir/build.log" >&2; echo "test_change.sh: build of $ref failed" >&2; return 1; }
  built="$dir/borvik"
}

# The labels: the ref as given, or the engine file's name.
if [ -n "$new_ref" ]; then
  new_name="$new_ref"
  build "$new_ref" new
  new_engine="$built"
else
  new_name="$(basename "$new_engine")"
fi
if [ -n "$base_ref" ]; then
  base_name="$base_ref"
  build "$base_ref" base
  base_engine="$built"
else
  base_name="$(basename "$base_engine")"
fi
for e in "$new_engine" "$base_engine"; do
  [ -x "$e" ] || { echo "test_change.sh: no engine at $e" >&2; exit 1; }
done
[ "$new_name" = "$base_name" ] && { new_name="$new_name-new"; base_name="$base_name-base"; }

launch() {
  if [ "$np" -gt 0 ]; then
    local root_flag=""
    [ "$(id -u)" -eq 0 ] && root_flag="--allow-run-as-root"
    printf 'mpirun -np %d --bind-to none %s %q' "$np" "$root_flag" "$1"
  else
    printf '%q' "$1"
  fi
}

args=(--engine1 "$(launch "$new_engine")" --name1 "$new_name"
      --engine2 "$(launch "$base_engine")" --name2 "$base_name"
      --tc "$tc" --concurrency "$concurrency")
[ -n "$sprt" ] && args+=(--sprt "$sprt")
[ -n "$games" ] && args+=(--games "$games")
echo "Match: bench/match.py ${args[*]} ${extra[*]+"${extra[*]}"}" >&2
status=0
python3 "$root/bench/match.py" "${args[@]}" "${extra[@]+"${extra[@]}"}" || status=$?
exit "$status"
