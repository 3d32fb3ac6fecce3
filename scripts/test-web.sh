#!/usr/bin/env bash
# Builds the web page and kestrel-cli, then tests the page in headless Chromium against
# kestrel-cli's answers. Screenshots go to artifacts/. Ends with "N passed, M failed".
# KESTREL_CLI names an already built kestrel-cli to compare with (default: the release build's).
# Test names given as arguments run only those tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build web
bash scripts/build-web.sh
echo "== the engine's MT19937 in WebAssembly against std::mt19937, under node"
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
em++ -O2 -msimd128 -ffp-contract=off -std=c++20 -Iengine/include web/tests/random_source_wasm.cpp \
  build/web/engine/libkestrel_engine.a -sSINGLE_FILE=1 -o build/web/random-source-wasm.js
node build/web/random-source-wasm.js
echo "== the WebAssembly jackpot marks against the portable ones, under node"
em++ -O2 -msimd128 -ffp-contract=off -std=c++20 -Iengine/include -Itests web/tests/marks_wasm.cpp \
  build/web/engine/libkestrel_engine.a -sSINGLE_FILE=1 -o build/web/marks-wasm.js
node build/web/marks-wasm.js
echo "== the WebAssembly day paths' counting against play_run, under node"
em++ -O2 -msimd128 -ffp-contract=off -std=c++20 -Iengine/include -Ianalysis/include -Itests \
  -Ibuild/web/analysis/header-only web/tests/day_paths_wasm.cpp \
  build/web/analysis/libkestrel_analysis.a build/web/engine/libkestrel_engine.a \
  -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -o build/web/day-paths-wasm.js
node build/web/day-paths-wasm.js
cli=${KESTREL_CLI:-}
if [ -z "$cli" ]; then
  echo "== release: kestrel-cli, the reference"
  cmake --preset release >/dev/null
  cmake --build --preset release -j2
  cli=build/release/cli/kestrel-cli
fi
echo "== the page in Chromium"
# Debian's python3, which has Selenium (the one on PATH may be another). The journal view and
# the views of any machine have files of their own; all run, and any failing fails the script.
status=0
/usr/bin/python3 web/tests/test_page.py build/web/kestrel.html "$cli" artifacts "$@" || status=1
echo "== the journal view in Chromium"
/usr/bin/python3 web/tests/test_journal.py build/web/kestrel.html "$cli" artifacts "$@" || status=1
echo "== the views of any machine"
/usr/bin/python3 web/tests/test_machines.py build/web/kestrel.html "$cli" artifacts "$@" || status=1
exit "$status"
