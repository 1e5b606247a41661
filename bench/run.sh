#!/usr/bin/env bash
# Runs every benchmark program built in <build dir>/bench and prints its figures.
set -euo pipefail
build=${1:-build-bench}
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program"
done
