#!/usr/bin/env bash
# The service's memory and threads, each case against a service of its own:
#  - after start, right after and 10 s after a burst of 1,000 simultaneous one-second
#    requests; the number of threads at idle;
#  - the peak while 20 POSTs of 10 MB each wait for a slow HRSProxy;
#  - the peak while 3 answers of 99,999,999 bytes go through at once;
#  - 9,500 clients that each pipeline three GET /static/bootstrap.min.css and never read;
#  - per connection while 10,000 idle connections are open, and after they closed.
# With CORES, the service runs on the first CORES cores (its I/O threads follow them).
#
#   bench/http/memory.sh BUILD_DIR [CORES]
set -euo pipefail

build_dir=${1:?usage: bench/http/memory.sh BUILD_DIR [CORES]}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
require_programs "$build_dir/selvano-gkt-proxy" "$standin"
if [ -n "${2:-}" ]; then server_cores="0-$(($2 - 1))"; fi

# 10,000 connections and the bursts need more descriptors than many shells allow.
ulimit -n "$(ulimit -Hn)"

# Starts the stand-in with the switches given and a service in front of it, after stopping
# the pair of the case before; sets service_pid and service_port.
start_pair() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
  local standin_port
  standin_port=$(free_port)
  service_port=$(free_port)
  start "$standin" --listen "127.0.0.1:$standin_port" "$@"
  start_service "$service_port" "-hrsproxy=127.0.0.1:$standin_port"
  service_pid=${pids[-1]}
}

status_kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$service_pid/status"; }
resident() { echo "$(status_kib VmRSS) KiB ($(status_kib RssAnon) KiB anonymous)"; }
peak() { echo "peak $(status_kib VmHWM) KiB, now $(status_kib VmRSS) KiB"; }
threads() { ls "/proc/$service_pid/task" | wc -l; }
url() { echo "http://127.0.0.1:$service_port"; }

start_pair --delay-ms 1000
echo "== after start: resident $(resident), $(threads) threads ($(nproc) cores)"
node "$here/burst.mjs" "$(url)" 1000
echo "== right after the burst: resident $(resident)"
sleep 10
echo "== 10 s after the burst: resident $(resident), $(threads) threads"

start_pair --delay-ms 3000
echo "== 20 simultaneous POSTs of 10 MB, the stand-in answering after 3 s (after start: $(resident))"
node "$here/burst.mjs" "$(url)" 20 10000000
echo "== $(peak)"

start_pair --fault large --large-bytes 99999999
echo "== 3 simultaneous answers of 99,999,999 bytes (after start: $(resident))"
node "$here/burst.mjs" "$(url)" 3
echo "== $(peak)"

start_pair
echo "== 9,500 clients pipelining three static requests, never reading"
node "$here/pipelined_static.mjs" "$service_port" "$service_pid" 9500

start_pair
echo "== 10,000 idle connections"
node "$here/idle_connections.mjs" "$service_port" "$service_pid" 10000
