#!/usr/bin/env bash
# wrk load on the two requests every dialog opens with: GET / (the page) and
# GET /static/gktproxy.js (the largest file, decompressed anew for every request).
#
#   bench/http/static.sh BUILD_DIR [SECONDS]
#
# Starts the service from BUILD_DIR on a free loopback port with a throw-away home drive,
# runs wrk against each path for SECONDS (default 10) and stops the service again.
set -euo pipefail

build_dir=${1:?usage: bench/http/static.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
service="$build_dir/selvano-gkt-proxy"
[ -x "$service" ] || { echo "static.sh: $service not found; build it first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "static.sh: wrk not found; scripts/setup.sh installs it" >&2; exit 1; }

port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
home=$(mktemp -d)
mkdir -p "$home/ProgramData/selvano-gkt-proxy"

# The service logs every request; its console goes nowhere so that the terminal is not the limit.
HOMEDRIVE="$home" "$service" "-bind=127.0.0.1:$port" >/dev/null 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -rf "$home"' EXIT

for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.05
done

for path in / /static/gktproxy.js; do
  echo "== GET $path"
  wrk -t2 -c16 -d"${seconds}s" --latency "http://127.0.0.1:$port$path"
done
