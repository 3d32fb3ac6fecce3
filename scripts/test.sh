#!/usr/bin/env bash
# Builds and runs every test: the engine and CLI suite plainly and under ASan+UBSan, the
# run's equivalence checks under valgrind, then the Windows program under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh libcli11-dev nlohmann-json3-dev valgrind

for preset in ci asan; do
  echo "== $preset: build and test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The run is built per processor family and the loader picks one: the plain suite ran the
# build this processor gets, the sanitized one the x86-64 baseline. Valgrind offers no
# AVX-512, so under it the run's checks go through the AVX2 build.
echo "== ci: the run's checks under valgrind"
valgrind --error-exitcode=1 -q build/ci/tests/kestrel_tests \
  --gtest_filter='RunSimulation.*:PlayRun.*:PlayDay.BlockReading*'

bash scripts/test-windows.sh
