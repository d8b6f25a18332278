#!/usr/bin/env bash
# Installs what is missing, checks that the C++ sources follow .clang-format, builds Corvel with
# warnings as errors and runs every test: in the release build (again with the vector code held
# to each narrower path), then under AddressSanitizer and UndefinedBehaviorSanitizer (with
# assertions); then fuzzes every reader of outside bytes (clang with libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "=== format ==="
git ls-files -z '*.cpp' '*.h' '*.c' '*.cc' | xargs -0 -r clang-format-14 --dry-run -Werror

jobs=$(nproc)
# Windows are tested without a display.
export QT_QPA_PLATFORM=offscreen

for preset in release sanitize; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DCORVEL_WERROR=ON
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    # The vector code again on each narrower path (a path the processor lacks runs as its widest).
    for path in plain sse2 avx2; do
      echo "=== release, vector path $path ==="
      CORVEL_VECTOR_PATH=$path ctest --preset release -j "$jobs" -LE bench
    done
    # The output pins again with the C library's FMA and AVX variants of its functions switched
    # off: no output may depend on which variant the machine loads.
    echo "=== release, C library without FMA and AVX ==="
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX ctest --preset release -j "$jobs" \
      -R 'EndToEndGolden|EngineShapeSteps|ElementaryValues|RenderNoise|WsqKnownAnswer|IsoRecord|RandomDrawsTest|DistributionTest'
  fi
done

# Every reader of outside bytes under libFuzzer, 20 seconds a target, all at once.
echo "=== fuzz ==="
cmake --preset fuzz -DCORVEL_WERROR=ON
cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh 20
