#!/usr/bin/env bash
# POST /request against a fast HRSProxy fake (fast-hrsproxy, which answers like the stand-in
# but is never the limit), on N cores for each N given (2 and 4 by default): the service
# and the direct framed exchange without HTTP (the floor, a thread per core) share the same
# N cores, wrk has N cores of its own, and the fakes four more (see pin_layout in lib.sh).
# The service writes its log file as in service. Through the service (wrk) and directly,
# taking turns for three rounds, at 64 connections (throughput, with the 99th percentile)
# and at one (added latency); then 1,000 simultaneous requests to the stand-in answering
# after one second. Before the rounds it checks the fake: the direct exchange against two
# instances must not be faster than against one (the medians of three rounds each, in
# turn, since one run on a small machine varies by more than the 5 % allowed).
#
#   bench/http/request.sh BUILD_DIR [SECONDS] [CORE_COUNTS]      e.g. build/release 10 "2 4"
set -euo pipefail

build_dir=${1:?usage: bench/http/request.sh BUILD_DIR [SECONDS] [CORE_COUNTS]}
seconds=${2:-10}
core_counts=${3:-2 4}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
fake="$build_dir/bench/http/fast-hrsproxy"
direct_client="$build_dir/bench/http/direct-exchange"
require_programs "$build_dir/selvano-gkt-proxy" "$standin" "$fake" "$direct_client"
require_tools wrk taskset

# Starts a fast fake HRSProxy on a free port on the peers' cores; sets fake_port.
start_fake() {
  local port
  port=$(free_port)
  start taskset -c "$peer_cores" "$fake" "127.0.0.1:$port"
  wait_for "tcp://127.0.0.1:$port"
  fake_port=$port
}

stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
}

direct() { taskset -c "$server_cores" "$direct_client" "$1" "$seconds" "$2" "$cores"; }
direct_rate() { sed -E 's/.*: ([0-9]+) requests\/s.*/\1/'; }
direct_ms() { sed -E "s/.*$1 ([0-9.]+) ms.*/\\1/"; }

for cores in $core_counts; do
  pin_layout "$cores"
  stop_all
  start_fake
  first_fake=$fake_port
  start_fake
  second_fake=$fake_port
  service_port=$(free_port)
  start_service "$service_port" "-hrsproxy=127.0.0.1:$first_fake"
  echo "===== $cores cores: service and direct exchange on $server_cores, wrk on $client_cores, fakes on $peer_cores"

  echo "== the fake as the floor: the direct exchange against one instance and against two (64 loops, three rounds each, in turn)"
  ones=()
  twos=()
  for round in 1 2 3; do
    one=$(direct "127.0.0.1:$first_fake" 64)
    echo "one:  $one"
    ones+=("$(echo "$one" | direct_rate)")
    two=$(direct "127.0.0.1:$first_fake,127.0.0.1:$second_fake" 64)
    echo "two:  $two"
    twos+=("$(echo "$two" | direct_rate)")
  done
  awk -v one="$(median_of_three "${ones[@]}")" -v two="$(median_of_three "${twos[@]}")" 'BEGIN {
    printf "== two instances give %.2f times the rate of one (medians): %s\n", two / one,
      (two > 1.05 * one ? "ONE INSTANCE IS THE LIMIT, the shares below measure the fake" : "the fake is not the limit")
  }'

  for connections in 64 1; do
    threads=$((connections < cores ? connections : cores))
    shares=()
    added=()
    p99s=()
    # The two take turns for three rounds, so that other load on the machine falls on both.
    for round in 1 2 3; do
      echo "== round $round: POST /request through the service (wrk, $threads threads, $connections connections)"
      through=$(taskset -c "$client_cores" wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency \
        -s "$here/request.lua" "http://127.0.0.1:$service_port/request")
      echo "$through"
      echo "== round $round: the same exchange without HTTP (direct-exchange, $cores threads, $connections loops)"
      floor=$(direct "127.0.0.1:$first_fake" "$connections")
      echo "$floor"
      shares+=("$(awk -v r="$(echo "$through" | wrk_rate)" -v d="$(echo "$floor" | direct_rate)" 'BEGIN { printf "%.2f", r / d }')")
      added+=("$(awk -v m="$(echo "$through" | wrk_latency_ms 50%)" -v dm="$(echo "$floor" | direct_ms median)" \
        'BEGIN { printf "%.0f", (m - dm) * 1000 }')")
      p99s+=("$(echo "$through" | wrk_latency_ms 99%) ms / $(echo "$floor" | direct_ms p99) ms")
      echo "== round $round: ${shares[-1]} times the direct rate; median ${added[-1]} us over the direct exchange;" \
        "p99 ${p99s[-1]} (service / direct)"
    done
    echo "== $cores cores, $connections connections, median of the rounds: $(median_of_three "${shares[@]}") times" \
      "the direct rate; median $(median_of_three "${added[@]}") us over the direct exchange; p99s (service / direct):" \
      "$(printf '%s; ' "${p99s[@]}")"
  done
done

stop_all
ulimit -n 8192
standin_port=$(free_port)
start "$standin" --listen "127.0.0.1:$standin_port" --delay-ms 1000
service_port=$(free_port)
start_service "$service_port" "-hrsproxy=127.0.0.1:$standin_port"
echo "== 1,000 simultaneous requests, the stand-in answering after one second"
node "$here/burst.mjs" "http://127.0.0.1:$service_port" 1000
