# Sourced by the wrk scripts beside it: free loopback ports, a throw-away home drive with the
# log folder, the processes they start (stopped by PID at exit) and a wait for an answer.
bench_name=$(basename "$0")

# Each program must exist and be executable; a tool is looked up on PATH and in /usr/sbin.
require_programs() {
  for program; do
    [ -x "$program" ] || { echo "$bench_name: $program not found; build it first" >&2; exit 1; }
  done
}
require_tools() {
  for tool; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
      { echo "$bench_name: $tool not found; scripts/setup.sh installs it" >&2; exit 1; }
  done
}

free_port() { node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"; }

bench_home=$(mktemp -d)
mkdir -p "$bench_home/ProgramData/selvano-gkt-proxy"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$bench_home"
}
trap cleanup EXIT

# Starts a program in the background with its output discarded (the service logs every
# request, and the terminal must not be the limit); its PID is the last of pids.
start() {
  "$@" >/dev/null 2>&1 &
  pids+=($!)
}

# Starts the service from build_dir on the port, with the throw-away home drive (so its
# log file is written as in service), on server_cores when pin_layout has set them.
start_service() {
  local port=$1
  shift
  local pin=()
  if [ -n "${server_cores:-}" ]; then pin=(taskset -c "$server_cores"); fi
  HOMEDRIVE="$bench_home" start "${pin[@]}" "$build_dir/selvano-gkt-proxy" "-bind=127.0.0.1:$port" "$@"
  wait_for "http://127.0.0.1:$port/version"
}

# Waits up to 10 s, trying every 50 ms, for an HTTP answer at an http:// URL, or for a TCP
# connection to tcp://HOST:PORT (with Node, which every machine that runs these has; a
# fresh Debian has no curl).
wait_for() {
  node -e "
    const target = new URL(process.argv[1]);
    const deadline = Date.now() + 10000;
    const retry = () => (Date.now() < deadline ? setTimeout(probe, 50) : process.exit(1));
    function probe() {
      if (target.protocol === 'tcp:') {
        require('net').connect(Number(target.port), target.hostname, function () { this.destroy(); process.exit(0); })
          .on('error', retry);
      } else {
        require('http').get(target, (answer) => { answer.resume(); process.exit(0); }).on('error', retry);
      }
    }
    probe();" "$1" || { echo "$bench_name: nothing answers at $1" >&2; exit 1; }
}

# The cores of a run on N cores, so that only what is measured can be the limit: the
# servers compared (the service, nginx, the direct exchange) share the first N, their load
# (wrk) has the next N, and the peers (the HRSProxy fakes) the four after those. Sets
# server_cores, client_cores and peer_cores as taskset lists.
pin_layout() {
  local n=$1
  local needed=$((2 * n + 4))
  if [ "$(nproc)" -lt "$needed" ]; then
    echo "$bench_name: a run on $n cores needs $needed cores (servers, load and peers apart); this machine has $(nproc)" >&2
    exit 1
  fi
  server_cores="0-$((n - 1))"
  client_cores="$n-$((2 * n - 1))"
  peer_cores="$((2 * n))-$((2 * n + 3))"
}

# wrk's requests per second, and a latency percentile ("50%", "99%") in milliseconds.
wrk_rate() { awk '/^Requests\/sec:/ { print $2 }'; }
wrk_latency_ms() {
  awk -v p="$1" '$1 == p { v = $2; if (v ~ /us$/) v /= 1000; else if (v ~ /ms$/) v += 0; else v *= 1000; print v }'
}
median_of_three() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
