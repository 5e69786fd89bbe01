#!/usr/bin/env bash
# Builds the service and runs it on 127.0.0.1:7501 beside the HRSProxy stand-in on
# 127.0.0.1:7500. The log file goes to run/ProgramData/selvano-gkt-proxy/ in this folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh run
cmake --preset run
cmake --build --preset run -j"$(nproc)" --target selvano-gkt-proxy hrsproxy-standin

export HOMEDRIVE="$PWD/run"
mkdir -p "$HOMEDRIVE/ProgramData/selvano-gkt-proxy"

build/run/tools/hrsproxy_standin/hrsproxy-standin &
standin=$!
trap 'kill "$standin" 2>/dev/null' EXIT
build/run/selvano-gkt-proxy "$@"
