#!/usr/bin/env bash
# Checks the bench signature: the node count of the fixed search bench must equal the last
# "Bench: N" line in the commit messages of this checkout's main line (first parents only:
# a merge states the signature of what it brings together, whatever its side branches said
# on the way). A commit that changes what the search does states its new signature that way.
#
#   scripts/bench_signature.sh BENCH_SEARCH_BINARY [CHECKOUT (the repository of this script)]
#
# Exit status 0 when they agree; 1 on a mismatch (naming both numbers), when the bench gives
# no signature, or when the checkout has no git history to compare with.
set -uo pipefail
bench="${1:?usage: bench_signature.sh BENCH_SEARCH_BINARY [CHECKOUT]}"
checkout="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

if ! git -C "$checkout" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "bench signature: FAILED: $checkout has no git history, so there is no Bench line to compare with"
  exit 1
fi
line=$(git -C "$checkout" log --first-parent --format='%h %B' | awk '
  /^[0-9a-f]+ / { commit = $1 }
  /^([0-9a-f]+ )?Bench: [0-9]+[[:space:]]*$/ { print commit, $NF; exit }')
if [ -z "$line" ]; then
  shallow=""
  [ "$(git -C "$checkout" rev-parse --is-shallow-repository 2>/dev/null)" = true ] &&
    shallow=" (the clone is shallow: fetch the whole history)"
  echo "bench signature: FAILED: no commit message of $checkout carries a 'Bench: N' line$shallow"
  exit 1
fi
expected=${line##* }
commit=${line%% *}

output=$("$bench" 2>&1)
rc=$?
got=$(printf '%s\n' "$output" | tail -n 1 | sed -n 's/^Bench: \([0-9][0-9]*\)[[:space:]]*$/\1/p')
if [ $rc -ne 0 ] || [ -z "$got" ]; then
  echo "bench signature: FAILED: $bench ended with status $rc and no 'Bench: N' last line:"
  printf '%s\n' "$output" | tail -n 5
  exit 1
fi
if [ "$got" != "$expected" ]; then
  echo "bench signature: FAILED: the search bench gives Bench: $got, but the last signature in the history is Bench: $expected (commit $commit); a commit that changes the search must state its new signature"
  exit 1
fi
echo "bench signature: ok (Bench: $got, as stated in commit $commit)"
