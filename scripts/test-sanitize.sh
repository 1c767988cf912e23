#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (build type Sanitize) into build-sanitize and runs the tests there: unit, end-to-end and
# fuzz-replay tests; the browser tests (label "browser") are left to scripts/test.sh.
# Any memory fault, leak or undefined behaviour fails the test that met it. Extra
# arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The build runs the test programs to list their tests, so the options apply there too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f build-sanitize/CMakeCache.txt ]; then generator=(-G Ninja); fi
cmake -S . -B build-sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=Sanitize >/dev/null
cmake --build build-sanitize -j "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" -LE browser "$@"
