#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ unit tests,
# the black-box tests of the real binary, the short fuzz runs and the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci -j"$(nproc)"

export SELVANO_BIN_DIR="$PWD/build/ci"
node --test --test-concurrency=1 tests/service/ tests/browser/
