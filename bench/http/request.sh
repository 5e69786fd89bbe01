#!/usr/bin/env bash
# POST /request against the HRSProxy stand-in: wrk through the service and the direct
# framed exchange without HTTP in the same run, taking turns for three rounds, at 64
# connections (throughput) and at one (added latency); then 1,000 simultaneous requests to
# a stand-in that answers after one second.
#
#   bench/http/request.sh BUILD_DIR [SECONDS]
set -euo pipefail

build_dir=${1:?usage: bench/http/request.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
direct_client="$build_dir/bench/http/direct-exchange"
require_programs "$build_dir/selvano-gkt-proxy" "$standin" "$direct_client"
require_tools wrk

# Starts the stand-in (with extra switches) and the service in front of it; sets
# standin_port and service_port.
start_pair() {
  standin_port=$(free_port)
  service_port=$(free_port)
  start "$standin" --listen "127.0.0.1:$standin_port" "$@"
  start_service "$service_port" "-hrsproxy=127.0.0.1:$standin_port"
}

start_pair
rate() { awk '/^Requests\/sec:/ { print $2 }'; }
median() { awk '$1 == "50%" { v = $2; if (v ~ /us$/) v /= 1000; else if (v ~ /ms$/) v += 0; else v *= 1000; print v }'; }
median_of_three() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
for connections in 64 1; do
  threads=$(( connections < 2 ? 1 : 2 ))
  shares=()
  added=()
  # The two take turns for three rounds, so that other load on the machine falls on both.
  for round in 1 2 3; do
    echo "== round $round: POST /request through the service (wrk, $threads threads, $connections connections)"
    through=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$here/request.lua" "http://127.0.0.1:$service_port/request")
    echo "$through"
    echo "== round $round: the same exchange without HTTP (direct-exchange, 2 threads, $connections loops)"
    direct=$("$direct_client" "127.0.0.1:$standin_port" "$seconds" "$connections")
    echo "$direct"
    direct_rate=$(echo "$direct" | sed -E 's/.*: ([0-9]+) requests\/s.*/\1/')
    direct_median=$(echo "$direct" | sed -E 's/.*median ([0-9.]+) ms.*/\1/')
    shares+=("$(awk -v r="$(echo "$through" | rate)" -v d="$direct_rate" 'BEGIN { printf "%.2f", r / d }')")
    added+=("$(awk -v m="$(echo "$through" | median)" -v dm="$direct_median" 'BEGIN { printf "%.0f", (m - dm) * 1000 }')")
    echo "== round $round: ${shares[-1]} times the direct rate; median ${added[-1]} us over the direct exchange"
  done
  echo "== $connections connections, median of the rounds: $(median_of_three "${shares[@]}") times the direct rate;" \
    "median $(median_of_three "${added[@]}") us over the direct exchange"
done

ulimit -n 8192
start_pair --delay-ms 1000
echo "== 1,000 simultaneous requests, the stand-in answering after one second"
node "$here/burst.mjs" "http://127.0.0.1:$service_port" 1000
