#!/usr/bin/env bash
# Builds the portable release build with the benchmarks and runs them: the run's, then the
# analysis's; arguments go to both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build >&2
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build/bench/bench/kestrel_bench "$@"
exec build/bench/bench/kestrel_analysis_bench "$@"
