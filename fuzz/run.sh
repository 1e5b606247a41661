#!/usr/bin/env bash
# Runs each fuzz target for a number of seconds: usage run.sh BUILD_DIR SECONDS TARGET...
# The committed seeds in fuzz/corpus/<target> are only read; what libFuzzer
# finds goes to BUILD_DIR/fuzz-corpus/<target>, and failing inputs to
# BUILD_DIR/fuzz-artifacts/. Exits non-zero when any target fails.
set -uo pipefail
build="$1"
seconds="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
failed=()
mkdir -p "$build/fuzz-artifacts"
for target in "$@"; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-")
  [ -f "$here/dict/$target.dict" ] && args+=(-dict="$here/dict/$target.dict")
  log="$build/fuzz-artifacts/$target.log"
  if "$build/fuzz/fuzz_$target" "${args[@]}" "$corpus" "$here/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target : ${runs:-?} exécutions en ${seconds} s, aucun défaut"
  else
    echo "fuzz_$target : ÉCHEC (journal : $log)"
    grep -E 'ERROR|propriété|terminate|what\(\)|Test unit written' "$log" | head -5
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Cibles en échec : ${failed[*]}"
  exit 1
fi
