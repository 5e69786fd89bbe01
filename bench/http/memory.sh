#!/usr/bin/env bash
# The service's memory and threads: resident memory right after start, 10 s after a burst
# of 1,000 simultaneous one-second requests has ended, and per connection while 10,000
# idle connections are open; the number of threads at idle.
#
#   bench/http/memory.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: bench/http/memory.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
require_programs "$build_dir/selvano-gkt-proxy" "$standin"

# 10,000 connections and the burst need more descriptors than many shells allow.
ulimit -n "$(ulimit -Hn)"
standin_port=$(free_port)
service_port=$(free_port)
start "$standin" --listen "127.0.0.1:$standin_port" --delay-ms 1000
start_service "$service_port" "-hrsproxy=127.0.0.1:$standin_port"
service_pid=${pids[-1]}

resident() { awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } END { print r " KiB (" a " KiB anonymous)" }' "/proc/$service_pid/status"; }
threads() { ls "/proc/$service_pid/task" | wc -l; }
echo "== after start: resident $(resident), $(threads) threads ($(nproc) cores)"
node "$here/burst.mjs" "http://127.0.0.1:$service_port" 1000
echo "== right after the burst: resident $(resident)"
sleep 10
echo "== 10 s after the burst: resident $(resident), $(threads) threads"
node "$here/idle_connections.mjs" "$service_port" "$service_pid" 10000
