#!/usr/bin/env bash
# Installs what is missing, builds Corvel and runs every test: once in the release build,
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
jobs=$(nproc)
# Windows are tested without a display.
export QT_QPA_PLATFORM=offscreen

for preset in release sanitize; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DCORVEL_WERROR=$werror
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
