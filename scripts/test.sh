#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the whole test
# suite (unit, end-to-end and browser tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
