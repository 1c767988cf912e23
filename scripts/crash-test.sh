#!/bin/sh
# Kills the desktop server with SIGKILL many times while it changes codings, edits a
# scheme with stored codings and makes layers, and checks after each restart that every
# answered change is kept and no file is torn (tests/e2e/crash_e2e_test.cpp).
#   scripts/crash-test.sh [kills (default 200)] [seed]
# The e2e tests must be built first (scripts/build.sh or a build of e2e_tests and lemvara);
# LEMVARA_BUILD_DIR names another build folder than build/.
set -eu
cd "$(dirname "$0")/.."
build="${LEMVARA_BUILD_DIR:-build}"
export LEMVARA_CRASH_KILLS="${1:-200}"
if [ $# -ge 2 ]; then export LEMVARA_CRASH_SEED="$2"; fi
exec "$build/tests/e2e_tests" --gtest_filter='CrashE2e.*'
