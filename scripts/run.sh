#!/usr/bin/env bash
# Builds the release kestrel-cli and runs it; arguments go to kestrel-cli (none: the defaults).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec build/release/cli/kestrel-cli "$@"
