#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer, UBSan) and runs them.
#   bash scripts/fuzz.sh [seconds] [target...]
# seconds: the whole time, shared evenly among the targets (default 240); targets: any of
# reading, run, cli, conversion, machine (default: all). Each target keeps its corpus in
# build/fuzz-corpus/<target>, started from the seed corpus in fuzz/corpus/<target>, and uses
# fuzz/<target>.dict if there is one. An input that makes a target fail is kept in artifacts/fuzz/<target>/; the report
# and the command that reproduces it are printed, and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

ALL_TARGETS=(reading run cli conversion machine)
seconds=${1:-240}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${ALL_TARGETS[@]}")
fi
per_target=$((seconds / ${#targets[@]}))
if [ "$per_target" -lt 1 ]; then
  per_target=1
fi

bash scripts/ensure-packages.sh build clang >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 >/dev/null

# A whole run's inputs are a few dozen bytes; texts and command lines may be longer (a
# repeat in a text reaches thousands of bytes; see fuzz/fuzz_input.hpp).
declare -A MAX_LEN=([reading]=1024 [run]=64 [cli]=1024 [conversion]=1024 [machine]=4096)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A field of libFuzzer's final statistics.
stat() { awk -v key="stat::$2:" '$1 == key { print $2 }' "$1"; }
# A field of the last status line ("cov: 412 ft: 1200 corp: 153/846b ...").
status_field() { grep -E '^#[0-9]+' "$1" | tail -n1 | awk -v key="$2:" '{ for (i = 1; i < NF; ++i) if ($i == key) print $(i + 1) }'; }

printf '%-11s %8s %12s %9s %6s %8s %7s  %s\n' target seconds executions exec/s cov features corpus result
found=0
for target in "${targets[@]}"; do
  binary=build/fuzz/fuzz/fuzz_$target
  corpus=build/fuzz-corpus/$target
  artifacts=artifacts/fuzz/$target
  log=build/fuzz-corpus/$target.log
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$per_target" -print_final_stats=1 -timeout=60
    -max_len="${MAX_LEN[$target]}" -artifact_prefix="$artifacts/")
  if [ -f "fuzz/$target.dict" ]; then
    options+=(-dict="fuzz/$target.dict")
  fi
  status=0
  "$binary" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  result=clean
  if [ "$status" -ne 0 ]; then
    result="FOUND (status $status)"
    found=1
  fi
  printf '%-11s %8s %12s %9s %6s %8s %7s  %s\n' "$target" "$per_target" \
    "$(stat "$log" number_of_executed_units)" "$(stat "$log" average_exec_per_sec)" \
    "$(status_field "$log" cov)" "$(status_field "$log" ft)" "$(find "$corpus" -maxdepth 1 -type f | wc -l)" "$result"
  if [ "$status" -ne 0 ]; then
    echo "---- fuzz_$target: report"
    grep -vE '^(INFO|#[0-9]+)' "$log" | head -n 60
    input=$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -n1 | awk '{ print $5 }')
    if [ -n "$input" ]; then
      echo "---- reproduce with: $binary $input"
      head -c 512 "$input" | od -An -c | head -n 20
    fi
  fi
done
exit "$found"
