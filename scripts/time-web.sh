#!/usr/bin/env bash
# Times the default run in the page against the native kestrel-cli (release build), then the
# page's analysis of 100 runs against kestrel-cli analyze --runs 100 --threads N (N the page's
# workers), and the page's comparison against kestrel-cli compare, each interleaved, and prints
# the ratios; last, the runs in WebAssembly per spin, from
# marks against the plain run, under node and in Chromium.
# usage: time-web.sh [RUN_REPETITIONS (21)] [ANALYSIS_REPETITIONS (11)] [WORKERS (the cores)]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build web
bash scripts/build-web.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release -j2 >/dev/null
# The run alone, natively, with the engine library kestrel-cli is linked with.
g++ -O2 -std=c++20 -ffp-contract=off -Iengine/include web/tests/time_native.cpp \
  build/release/engine/libkestrel_engine.a -o build/release/time-native
/usr/bin/python3 web/tests/time_page.py build/web/kestrel.html build/release/cli/kestrel-cli \
  build/release/time-native ${1:+"$1"}
/usr/bin/python3 web/tests/time_analysis.py build/web/kestrel.html build/release/cli/kestrel-cli \
  "${2:-11}" ${3:+"$3"}
/usr/bin/python3 web/tests/time_compare.py build/web/kestrel.html build/release/cli/kestrel-cli \
  3 ${3:+"$3"}
# The runs per spin in WebAssembly, with the engine library the page is built from.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
em++ -O3 -msimd128 -ffp-contract=off -std=c++20 -Iengine/include web/tests/time_wasm_runs.cpp \
  build/web/engine/libkestrel_engine.a -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 \
  -o build/web/time-wasm-runs.js
echo "== WebAssembly under node"
node build/web/time-wasm-runs.js
echo "== WebAssembly in Chromium"
/usr/bin/python3 web/tests/time_wasm_runs.py build/web/time-wasm-runs.js
