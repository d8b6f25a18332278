#!/usr/bin/env bash
# Installs what is missing, builds Corvel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release
exec build/release/app/corvel "$@"
