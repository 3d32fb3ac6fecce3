#!/usr/bin/env bash
# Builds and runs every test: the engine and CLI suite plainly and under ASan+UBSan,
# then the Windows program under Wine, then the release packages, then the web page in
# headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build

for preset in ci asan; do
  echo "== $preset: build and test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

bash scripts/test-windows.sh

bash scripts/test-packages.sh
KESTREL_CLI=build/ci/cli/kestrel-cli bash scripts/test-web.sh
