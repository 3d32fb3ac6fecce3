#!/usr/bin/env bash
# The house style, checked as CI checks it: every C++ source as clang-format writes it, and
# every shell script clean under shellcheck. Changes nothing; run clang-format -i to mend.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh lint
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h' | grep -v '^engine/src/cp932_table.inc$')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t shell_scripts < <(git ls-files '*.sh' .ci/run)
shellcheck "${shell_scripts[@]}"
echo "style: ${#sources[@]} C++ sources formatted, ${#shell_scripts[@]} shell scripts clean"
