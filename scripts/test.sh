#!/usr/bin/env bash
# Installs what is missing, checks that the C++ sources follow .clang-format, builds Corvel with
# warnings as errors and runs every test: once in the release build, once under AddressSanitizer
# and UndefinedBehaviorSanitizer (with assertions); then fuzzes every reader of outside bytes
# (clang with libFuzzer).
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
done

# Every reader of outside bytes under libFuzzer, 20 seconds a target, all at once.
echo "=== fuzz ==="
cmake --preset fuzz -DCORVEL_WERROR=ON
cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh 20
