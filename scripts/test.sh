#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ unit tests,
# the black-box tests of the real binary, the short fuzz runs and the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci -j"$(nproc)"

# Short fuzz runs of the parsers that take outside input: no crash, no sanitizer report.
CXX=clang++-14 cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)"
for target in build/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  echo "fuzz: $(basename "$target")"
  "$target" -max_total_time=15 -seed=1 -print_final_stats=0 2>&1 | tail -n 2
done

(cd frontend && npm test)

export SELVANO_BIN_DIR="$PWD/build/ci"
node --test --test-concurrency=1 tests/service/ tests/browser/
