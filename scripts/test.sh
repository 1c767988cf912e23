#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the whole test
# suite (unit, end-to-end, browser and hosted-mode tests; the latter start lighttpd).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --for-tests
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
