#!/usr/bin/env bash
# Builds the service and runs it on 127.0.0.1:7501 beside the HRSProxy stand-in on
# 127.0.0.1:7500. The log file goes to run/ProgramData/selvano-gkt-proxy/ in this folder.
#   scripts/run.sh [--standin='STAND-IN OPTIONS'] [SERVICE OPTIONS]
# --standin passes its blank-separated words to the stand-in, for example
# --standin='--fault refuse' or --standin='--delay-ms 3000'; it may be given more than once.
# Every other argument goes to the service.
set -euo pipefail
cd "$(dirname "$0")/.."

standin_args=()
service_args=()
for arg in "$@"; do
  case "$arg" in
    --standin=*) read -ra words <<<"${arg#--standin=}"; standin_args+=("${words[@]}") ;;
    *) service_args+=("$arg") ;;
  esac
done

scripts/setup.sh run
cmake --preset run
cmake --build --preset run -j"$(nproc)" --target selvano-gkt-proxy hrsproxy-standin

export HOMEDRIVE="$PWD/run"
mkdir -p "$HOMEDRIVE/ProgramData/selvano-gkt-proxy"

build/run/tools/hrsproxy_standin/hrsproxy-standin "${standin_args[@]}" &
standin=$!
trap 'kill "$standin" 2>/dev/null' EXIT
build/run/selvano-gkt-proxy "${service_args[@]}"
