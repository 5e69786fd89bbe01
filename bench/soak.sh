#!/usr/bin/env bash
# A long run of mixed load on loopback, to find what only time shows: memory that grows,
# descriptors that leak, answers that go wrong, log lines that go missing.
#
#   bench/soak.sh [SECONDS] [BUILD_DIR]      (one hour and build/ci by default)
#
# Valid requests on 64 connections, stored files, refused and malformed requests, slow,
# trickling and silent clients and one that leaves its replies unread, while the HRSProxy
# stand-in plays each of its faults in turn. A table row every minute (resident memory,
# descriptors, threads, log size, answers by status), then the verdict (bench/soak/soak.mjs).
# The load is paced at about 15 requests a second: it is about stability, not throughput, and
# the machine's other work keeps its share of the processors.
set -euo pipefail

seconds=${1:-3600}
build_dir=${2:-build/ci}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/http/lib.sh"
standin="$build_dir/tools/hrsproxy_standin/hrsproxy-standin"
require_programs "$build_dir/selvano-gkt-proxy" "$standin"

standin_port=$(free_port)
service_port=$(free_port)
start_service "$service_port" "-hrsproxy=127.0.0.1:$standin_port"
service_pid=${pids[-1]}

node "$here/soak/soak.mjs" "$service_port" "$service_pid" "$standin" "$standin_port" \
  "$bench_home/ProgramData/selvano-gkt-proxy" "$seconds" &
pids+=($!)
wait "${pids[-1]}"
