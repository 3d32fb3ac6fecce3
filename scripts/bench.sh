#!/usr/bin/env bash
# Builds the portable release build with the benchmarks and runs them: the run's, the
# analysis's and the sweeps'. Arguments go to every binary. With KESTREL_BENCH_JSON=FOLDER,
# each binary also writes its results as Google Benchmark JSON into FOLDER (run.json,
# analysis.json, sweep.json), for scripts/compare-bench.py.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build >&2
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
for name in run analysis sweep; do
  case $name in
    run) binary=build/bench/bench/kestrel_bench ;;
    *) binary=build/bench/bench/kestrel_${name}_bench ;;
  esac
  if [ -n "${KESTREL_BENCH_JSON:-}" ]; then
    mkdir -p "$KESTREL_BENCH_JSON"
    "$binary" --benchmark_out="$KESTREL_BENCH_JSON/$name.json" --benchmark_out_format=json "$@"
  else
    "$binary" "$@"
  fi
done
