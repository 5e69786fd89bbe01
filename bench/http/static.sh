#!/usr/bin/env bash
# wrk load on the two requests every dialog opens with: GET / (the page) and
# GET /static/gktproxy.js (the largest file, decompressed once and then kept while it is
# asked for).
#
#   bench/http/static.sh BUILD_DIR [SECONDS]
#
# Starts the service from BUILD_DIR on a free loopback port with a throw-away home drive,
# runs wrk against each path for SECONDS (default 10) and stops the service again.
set -euo pipefail

build_dir=${1:?usage: bench/http/static.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
. "$(dirname "$0")/lib.sh"
require_programs "$build_dir/selvano-gkt-proxy"
require_tools wrk

port=$(free_port)
start_service "$port"

for path in / /static/gktproxy.js; do
  echo "== GET $path"
  wrk -t2 -c16 -d"${seconds}s" --latency "http://127.0.0.1:$port$path"
done
