#!/usr/bin/env bash
# scripts/compare-bench.py on two small result files: medians of repetitions, aggregates
# skipped, the figure each benchmark is read by, a benchmark on one side only, and a file
# that cannot be read (exit 2).
set -euo pipefail
script=$1
fixtures=$2
out=$(python3 "$script" "$fixtures/before.json" "$fixtures/after.json")
expect_line() {
  if ! grep -Eq "$1" <<<"$out"; then
    echo "missing a line like '$1' in:"
    echo "$out"
    exit 1
  fi
}
expect_line '^BM_WorstCaseRun +time_per_spin +1\.000 ns +0\.500 ns +0\.500$'
expect_line '^BM_Generator +real_time +300\.000 ns +600\.000 ns +2\.000$'
expect_line '^BM_Gone +2\.000 us +- +only one side$'
status=0
python3 "$script" "$fixtures/missing.json" "$fixtures/after.json" 2>/dev/null || status=$?
if [ "$status" -ne 2 ]; then
  echo "an unreadable file gave exit status $status, not 2"
  exit 1
fi
echo "compare-bench: ok"
