#!/usr/bin/env bash
# Checks the style, then builds and runs every test: the engine, analysis and CLI suites
# plainly, under ASan+UBSan and with clang + libc++; each fuzz target briefly; the Windows
# programs under Wine; the web page in headless Chromium; the release packages, web page
# included.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build clang web

echo "== style: clang-format and shellcheck"
bash scripts/check-style.sh

for preset in ci asan libcxx; do
  echo "== $preset: build and test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== fuzz: every target briefly (a finding fails the run and prints its reproducer)"
bash scripts/fuzz.sh 30

bash scripts/test-windows.sh

# The page's tests compile the engine and the analysis with Emscripten.
KESTREL_CLI=build/ci/cli/kestrel-cli bash scripts/test-web.sh

bash scripts/test-packages.sh
