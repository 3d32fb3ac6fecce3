#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and runs its end-to-end tests under Wine.
set -euo pipefail
echo "Windows end-to-end tests: not yet built"
