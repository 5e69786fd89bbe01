#!/usr/bin/env bash
# GET /version against nginx serving the same record as a fixed body, on N cores for each
# N given (2 and 4 by default): the service and nginx (one worker per core, like the
# service's pool) share the same N cores, and wrk (a thread per core, 64 connections) has N
# cores of its own (see pin_layout in lib.sh). The two take turns for three rounds, so
# that other load on the machine falls on both; printed are the service's share of nginx's
# rate and both 99th percentiles per round, and the median share.
#
#   bench/http/version.sh BUILD_DIR [SECONDS] [CORE_COUNTS]      e.g. build/release 10 "2 4"
#
# nginx (Debian's nginx-light) runs with a private configuration in a temporary folder and
# is stopped by its PID at the end.
set -euo pipefail

build_dir=${1:?usage: bench/http/version.sh BUILD_DIR [SECONDS] [CORE_COUNTS]}
seconds=${2:-10}
core_counts=${3:-2 4}
. "$(dirname "$0")/lib.sh"
require_programs "$build_dir/selvano-gkt-proxy"
require_tools wrk nginx taskset
nginx=$(command -v nginx || echo /usr/sbin/nginx)
work="$bench_home"
record='{"product":"selvano-gkt-proxy","version":"1.0.3","release_date":"2016-09-08"}'

# Starts nginx with `workers` worker processes on the servers' cores; sets nginx_port.
start_nginx() {
  local workers=$1
  nginx_port=$(free_port)
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { default_type application/json; return 200 '$record'; }
  }
}
CONF
  start taskset -c "$server_cores" "$nginx" -e "$work/error.log" -p "$work" -c "$work/nginx.conf"
  wait_for "http://127.0.0.1:$nginx_port/version"
}

load() { taskset -c "$client_cores" wrk -t"$cores" -c64 -d"${seconds}s" --latency "$1"; }

for cores in $core_counts; do
  pin_layout "$cores"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
  start_nginx "$cores"
  service_port=$(free_port)
  start_service "$service_port"
  echo "===== $cores cores: the service and nginx on $server_cores, wrk on $client_cores"
  shares=()
  for round in 1 2 3; do
    echo "== round $round: GET /version from nginx (wrk, $cores threads, 64 connections)"
    nginx_out=$(load "http://127.0.0.1:$nginx_port/version")
    echo "$nginx_out"
    echo "== round $round: GET /version from the service (wrk, $cores threads, 64 connections)"
    service_out=$(load "http://127.0.0.1:$service_port/version")
    echo "$service_out"
    share=$(awk -v s="$(echo "$service_out" | wrk_rate)" -v n="$(echo "$nginx_out" | wrk_rate)" 'BEGIN { printf "%.2f", s / n }')
    echo "== round $round: the service serves $share times nginx's rate; p99 $(echo "$service_out" | wrk_latency_ms 99%) ms" \
      "against nginx's $(echo "$nginx_out" | wrk_latency_ms 99%) ms"
    shares+=("$share")
  done
  echo "== $cores cores, median: the service serves $(median_of_three "${shares[@]}") times nginx's rate"
done
