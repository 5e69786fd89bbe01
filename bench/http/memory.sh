#!/usr/bin/env bash
# The service's memory and threads: resident memory right after start, 10 s after a burst
# of 1,000 simultaneous one-second requests has ended, and per connection while 10,000
# idle connections are open; the number of threads at idle.
#
#   bench/http/memory.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: bench/http/memory.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
service="$build_dir/selvano-gkt-proxy"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
for program in "$service" "$standin"; do
  [ -x "$program" ] || { echo "memory.sh: $program not found; build it first" >&2; exit 1; }
done

free_port() { node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"; }
home=$(mktemp -d)
mkdir -p "$home/ProgramData/selvano-gkt-proxy"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$home"; }
trap cleanup EXIT

# 10,000 connections and the burst need more descriptors than many shells allow.
ulimit -n "$(ulimit -Hn)"
standin_port=$(free_port)
service_port=$(free_port)
"$standin" --listen "127.0.0.1:$standin_port" --delay-ms 1000 >/dev/null &
pids+=($!)
HOMEDRIVE="$home" "$service" "-bind=127.0.0.1:$service_port" "-hrsproxy=127.0.0.1:$standin_port" >/dev/null 2>&1 &
service_pid=$!
pids+=($service_pid)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$service_port/version" && break
  sleep 0.05
done

resident() { awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } END { print r " KiB (" a " KiB anonymous)" }' "/proc/$service_pid/status"; }
threads() { ls "/proc/$service_pid/task" | wc -l; }
echo "== after start: resident $(resident), $(threads) threads ($(nproc) cores)"
node "$here/burst.mjs" "http://127.0.0.1:$service_port" 1000
echo "== right after the burst: resident $(resident)"
sleep 10
echo "== 10 s after the burst: resident $(resident), $(threads) threads"
node "$here/idle_connections.mjs" "$service_port" "$service_pid" 10000
