#!/usr/bin/env bash
# Runs the fuzz targets of fuzz/ with libFuzzer, one after another, each for a set time:
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]   (default: every target)
# Builds them with clang into build-fuzz (-DLEMVARA_FUZZ=ON: coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer), installing clang and libFuzzer first when missing. Inputs
# that find something new go into build-fuzz/fuzz-corpus/<target>/, beside the committed
# seeds of fuzz/corpus/<target>/, which stay as they are. Every crash, sanitizer report,
# timeout or out-of-memory input is copied into fuzz/regressions/<target>/, where the replay
# tests of every build run it from then on; the script then ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

scripts/install-deps.sh clang libclang-rt-14-dev
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_COMPILER=clang++ -DLEMVARA_FUZZ=ON >/dev/null
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzzer.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzzer}")
  done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

found=0
for target in "${targets[@]}"; do
  work="build-fuzz/fuzz-corpus/$target"
  artifacts="build-fuzz/fuzz-artifacts/$target"
  mkdir -p "$work" "$artifacts"
  # The largest seed sets the longest input tried (model components run to 90 KB).
  max_len=$(find "fuzz/corpus/$target" -type f -printf '%s\n' | sort -n | tail -1)
  max_len=$(( ${max_len:-0} > 4096 ? max_len + max_len / 4 : 4096 ))
  echo "== $target: $seconds s"
  # Each target's own run ends at its first finding; the status says whether there was one.
  status=0
  ASAN_OPTIONS=detect_leaks=1 "build-fuzz/fuzz/${target}_fuzzer" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
      >"build-fuzz/fuzz-artifacts/$target.log" 2>&1 || status=$?
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build-fuzz/fuzz-artifacts/$target.log" || true
  for artifact in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
    [ -e "$artifact" ] || continue
    mkdir -p "fuzz/regressions/$target"
    cp "$artifact" "fuzz/regressions/$target/"
    echo "   found: fuzz/regressions/$target/$(basename "$artifact") (log: build-fuzz/fuzz-artifacts/$target.log)"
    rm -f "$artifact"
    found=1
  done
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    echo "   $target stopped with status $status: see build-fuzz/fuzz-artifacts/$target.log"
    found=1
  fi
done
exit "$found"
