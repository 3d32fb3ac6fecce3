#!/usr/bin/env bash
# Builds and runs every test: the engine, analysis and CLI suites plainly, under ASan+UBSan
# and with clang + libc++; the engine compiled with Emscripten; each fuzz target briefly;
# the Windows programs under Wine; the release packages; the web page in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build clang web

for preset in ci asan libcxx; do
  echo "== $preset: build and test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== emscripten: the engine compiles with em++"
# Debian's Emscripten tools find their node modules there whatever node runs them.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build/emscripten-engine -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTREL_WERROR=ON -DKESTREL_BUILD_TESTS=OFF >/dev/null
cmake --build build/emscripten-engine --target kestrel_engine

echo "== fuzz: every target briefly (a finding fails the run and prints its reproducer)"
bash scripts/fuzz.sh 30

bash scripts/test-windows.sh

bash scripts/test-packages.sh
KESTREL_CLI=build/ci/cli/kestrel-cli bash scripts/test-web.sh
