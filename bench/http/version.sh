#!/usr/bin/env bash
# GET /version against nginx serving the same record as a fixed body: wrk with 2 threads
# and 64 connections on both, in the same run, and the service's share of nginx's rate.
# The two take turns for three rounds, so that other load on the machine falls on both;
# the share printed is the median of the rounds'.
#
#   bench/http/version.sh BUILD_DIR [SECONDS]
#
# nginx (Debian's nginx-light) runs with a private configuration in a temporary folder,
# one worker per core like the service's pool, and is stopped by its PID at the end.
set -euo pipefail

build_dir=${1:?usage: bench/http/version.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
. "$(dirname "$0")/lib.sh"
require_programs "$build_dir/selvano-gkt-proxy"
require_tools wrk nginx
nginx=$(command -v nginx || echo /usr/sbin/nginx)
work="$bench_home"

record='{"product":"selvano-gkt-proxy","version":"1.0.3","release_date":"2016-09-08"}'
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes auto;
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
start "$nginx" -e "$work/error.log" -p "$work" -c "$work/nginx.conf"
wait_for "http://127.0.0.1:$nginx_port/version"

service_port=$(free_port)
start_service "$service_port"

rate() { awk '/^Requests\/sec:/ { print $2 }'; }
shares=()
for round in 1 2 3; do
  echo "== round $round: GET /version from nginx (wrk, 2 threads, 64 connections)"
  nginx_out=$(wrk -t2 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$nginx_port/version")
  echo "$nginx_out"
  echo "== round $round: GET /version from the service (wrk, 2 threads, 64 connections)"
  service_out=$(wrk -t2 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$service_port/version")
  echo "$service_out"
  share=$(awk -v s="$(echo "$service_out" | rate)" -v n="$(echo "$nginx_out" | rate)" 'BEGIN { printf "%.2f", s / n }')
  echo "== round $round: the service serves $share times nginx's rate"
  shares+=("$share")
done
echo "== median: the service serves $(printf '%s\n' "${shares[@]}" | sort -n | sed -n 2p) times nginx's rate"
