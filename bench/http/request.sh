#!/usr/bin/env bash
# POST /request against a fast HRSProxy fake (fast-hrsproxy, which answers like the stand-in
# but is never the limit): wrk through the service and the direct framed exchange without
# HTTP in the same run, taking turns for three rounds, at 64 connections (throughput) and at
# one (added latency); then 1,000 simultaneous requests to the stand-in answering after one
# second. Before the rounds it checks the fake: the direct exchange against two instances
# must not be faster than against one (the medians of three rounds each, in turn, since
# one run on a small machine varies by more than the 5 % allowed).
#
#   bench/http/request.sh BUILD_DIR [SECONDS]
set -euo pipefail

build_dir=${1:?usage: bench/http/request.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
fake="$build_dir/bench/http/fast-hrsproxy"
direct_client="$build_dir/bench/http/direct-exchange"
require_programs "$build_dir/selvano-gkt-proxy" "$standin" "$fake" "$direct_client"
require_tools wrk

# Starts a fast fake HRSProxy on a free port; sets fake_port.
start_fake() {
  local port
  port=$(free_port)
  start "$fake" "127.0.0.1:$port"
  wait_for "tcp://127.0.0.1:$port"
  fake_port=$port
}

rate() { awk '/^Requests\/sec:/ { print $2 }'; }
direct_rate() { sed -E 's/.*: ([0-9]+) requests\/s.*/\1/'; }
median() { awk '$1 == "50%" { v = $2; if (v ~ /us$/) v /= 1000; else if (v ~ /ms$/) v += 0; else v *= 1000; print v }'; }
median_of_three() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

start_fake
first_fake=$fake_port
start_fake
second_fake=$fake_port
service_port=$(free_port)
start_service "$service_port" "-hrsproxy=127.0.0.1:$first_fake"

echo "== the fake as the floor: the direct exchange against one instance and against two (64 loops, three rounds each, in turn)"
ones=()
twos=()
for round in 1 2 3; do
  one=$("$direct_client" "127.0.0.1:$first_fake" "$seconds" 64)
  echo "one:  $one"
  ones+=("$(echo "$one" | direct_rate)")
  two=$("$direct_client" "127.0.0.1:$first_fake,127.0.0.1:$second_fake" "$seconds" 64)
  echo "two:  $two"
  twos+=("$(echo "$two" | direct_rate)")
done
awk -v one="$(median_of_three "${ones[@]}")" -v two="$(median_of_three "${twos[@]}")" 'BEGIN {
  printf "== two instances give %.2f times the rate of one (medians): %s\n", two / one,
    (two > 1.05 * one ? "ONE INSTANCE IS THE LIMIT, the shares below measure the fake" : "the fake is not the limit")
}'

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
    direct=$("$direct_client" "127.0.0.1:$first_fake" "$seconds" "$connections")
    echo "$direct"
    direct_median=$(echo "$direct" | sed -E 's/.*median ([0-9.]+) ms.*/\1/')
    shares+=("$(awk -v r="$(echo "$through" | rate)" -v d="$(echo "$direct" | direct_rate)" 'BEGIN { printf "%.2f", r / d }')")
    added+=("$(awk -v m="$(echo "$through" | median)" -v dm="$direct_median" 'BEGIN { printf "%.0f", (m - dm) * 1000 }')")
    echo "== round $round: ${shares[-1]} times the direct rate; median ${added[-1]} us over the direct exchange"
  done
  echo "== $connections connections, median of the rounds: $(median_of_three "${shares[@]}") times the direct rate;" \
    "median $(median_of_three "${added[@]}") us over the direct exchange"
done

ulimit -n 8192
standin_port=$(free_port)
start "$standin" --listen "127.0.0.1:$standin_port" --delay-ms 1000
service_port=$(free_port)
start_service "$service_port" "-hrsproxy=127.0.0.1:$standin_port"
echo "== 1,000 simultaneous requests, the stand-in answering after one second"
node "$here/burst.mjs" "http://127.0.0.1:$service_port" 1000
