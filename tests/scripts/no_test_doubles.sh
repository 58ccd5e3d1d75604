#!/usr/bin/env bash
# Fails when a program in BINDIR (benchmarks aside, which may use them)
# carries a test double: a Fake class of the test-support library.
#
#   no_test_doubles.sh BINDIR [NM]
set -euo pipefail
bindir=$1
nm=${2:-nm}
checked=0
found=0
for f in "$bindir"/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  case "$(basename "$f")" in bench_* | *_bench) continue ;; esac
  checked=$((checked + 1))
  # A program nm cannot read fails the check instead of passing it.
  symbols=$("$nm" -C "$f")
  doubles=$(grep -oE 'zk::Fake[A-Za-z]*' <<<"$symbols" | sort -u | tr '\n' ' ' || true)
  if [ -n "$doubles" ]; then
    echo "$f carries test doubles: $doubles" >&2
    found=1
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "no programs in $bindir" >&2
  exit 1
fi
[ "$found" -eq 0 ] && echo "$checked programs, none with a test double"
exit "$found"
