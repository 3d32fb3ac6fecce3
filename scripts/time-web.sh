#!/usr/bin/env bash
# Times the default run in the page against the native kestrel-cli (release build) and prints
# the ratio. Pass a number of repetitions (default 21).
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
  build/release/time-native "$@"
