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

# Starts the service from build_dir on the port, with the throw-away home drive.
start_service() {
  local port=$1
  shift
  HOMEDRIVE="$bench_home" start "$build_dir/selvano-gkt-proxy" "-bind=127.0.0.1:$port" "$@"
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
