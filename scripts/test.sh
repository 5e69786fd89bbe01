#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests: all of them, or one stage.
#   scripts/test.sh           every stage below, in this order (what CI runs)
#   scripts/test.sh unit      the C++ unit tests, the dialog's and the client library's unit tests
#   scripts/test.sh tsan      the HTTP layer's unit tests under ThreadSanitizer
#   scripts/test.sh fuzz      short fuzz runs of the parsers that take outside input
#   scripts/test.sh service   black-box tests of the real binary against the HRSProxy stand-in
#   scripts/test.sh browser   the dialog and the client library in Chromium and Firefox ESR
#   scripts/test.sh soak      a minute of the soak, for its verdict only
#   scripts/test.sh windows   the Windows build under Wine: unit tests, black-box tests, the MSI
# A stage installs only what it needs and builds only the targets it runs.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(unit tsan fuzz service browser soak windows)
usage="usage: scripts/test.sh [unit|tsan|fuzz|service|browser|soak|windows]"
stage="${1:-all}"
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
[ "$stage" = all ] || [[ " ${stages[*]} " == *" $stage "* ]] || { echo "$usage" >&2; exit 2; }

jobs=$(nproc)

# The native build: everything for the whole run, otherwise only the stage's targets.
build_native() {
  cmake --preset ci
  if [ "$stage" = all ]; then
    cmake --build --preset ci -j"$jobs"
  else
    cmake --build --preset ci -j"$jobs" --target "$@"
  fi
}

stage_unit() {
  build_native unit_tests
  ctest --preset ci -j"$jobs"
  (cd frontend && npm test)
  # The client library for host applications: its unit tests, and its package as an
  # integrator gets it: npm pack builds the tarball, which is installed into a scratch
  # project, imported there and type-checked against (the browser tests build the library
  # for themselves).
  node --test client/tests/
}

# The server's threads share the connection set: its unit tests, and the rest of the HTTP
# layer's, under ThreadSanitizer (which fails a test at its first report).
stage_tsan() {
  cmake --preset tsan
  cmake --build --preset tsan -j"$jobs"
  ctest --preset tsan -j"$jobs"
}

# Short fuzz runs: no crash, no sanitizer report.
stage_fuzz() {
  CXX=clang++-14 cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/fuzz -j"$jobs"
  # A target's folder may hold seed inputs (seeds/) and a dictionary (<folder>.dict).
  for target in build/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    folder=fuzz/${name#fuzz_}
    hints=()
    [ -d "$folder/seeds" ] && hints+=("-seed_inputs=$(find "$folder/seeds" -type f | sort | paste -sd,)")
    [ -f "$folder/${name#fuzz_}.dict" ] && hints+=("-dict=$folder/${name#fuzz_}.dict")
    echo "fuzz: $name"
    "$target" -max_total_time=15 -seed=1 -print_final_stats=0 "${hints[@]}" 2>&1 | tail -n 2
  done
}

stage_service() {
  build_native selvano-gkt-proxy hrsproxy-standin
  SELVANO_BIN_DIR="$PWD/build/ci" node --test --test-concurrency=1 tests/service/
}

stage_browser() {
  build_native selvano-gkt-proxy hrsproxy-standin
  SELVANO_BIN_DIR="$PWD/build/ci" node --test --test-concurrency=1 tests/browser/
}

# The soak, briefly, to keep it working: only its verdict counts, no figure.
stage_soak() {
  build_native selvano-gkt-proxy hrsproxy-standin
  bench/soak.sh 60 build/ci
}

# The Windows build under Wine: its unit tests, the black-box tests of the .exe (the Windows
# service and its installer among them) and the browser's standalone self-test against it.
stage_windows() {
  cmake --preset windows -DSELVANO_MSI_VERSION=  # the installer takes the project's version
  cmake --build --preset windows -j"$jobs"
  # The installer, and the same build with a higher version to upgrade it with, both signed
  # (the program in them too) with a throwaway certificate that the package tests check.
  local signing=build/windows/test-signing
  mkdir -p "$signing"
  openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Selvano GKT Proxy test signing" \
    -addext extendedKeyUsage=codeSigning -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -passout pass:throwaway -out "$signing/key.p12"
  export SELVANO_SIGN_PKCS12="$PWD/$signing/key.p12" SELVANO_SIGN_PASSWORD=throwaway SELVANO_SIGN_CERT="$PWD/$signing/cert.pem"
  rm -f build/windows/*.msi  # built anew with this key
  local msi_version msi_major msi_minor msi_build msi_upgrade_version
  msi_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
  # The same version built twice, as a re-signed or re-issued package is: each build has a
  # product code of its own.
  local rebuild=build/windows/rebuild
  rm -rf "$rebuild" && mkdir -p "$rebuild"
  cmake --build --preset windows --target msi
  mv "build/windows/selvano-gkt-proxy-$msi_version-x64.msi" "$rebuild/"
  cmake --build --preset windows --target msi
  IFS=. read -r msi_major msi_minor msi_build <<<"$msi_version"
  msi_upgrade_version="$msi_major.$msi_minor.$((msi_build + 1))"
  cmake --preset windows -DSELVANO_MSI_VERSION="$msi_upgrade_version" >/dev/null
  cmake --build --preset windows --target msi
  cmake --preset windows -DSELVANO_MSI_VERSION= >/dev/null
  cmake --preset windows32  # 32-bit: the service compiles and links
  cmake --build --preset windows32 -j"$jobs"
  local wine=build/windows/wine-run
  "$wine" wineboot --init  # the prefix's first start, before anything runs in parallel in it
  "$wine" wineserver -w    # and its session's end

  # Debian's Wine ends its server as soon as no Windows program is left, and the next program
  # starts a new session whose start-up runs beside it (and writes the prefix's HOMEDRIVE
  # again). One idle program, kept running until this script ends, makes the runs below one
  # session, started before anything runs in parallel in it. Its services' calls of the Event
  # Log are traced to its log, where the service tests find them.
  session_log=$(mktemp)
  SELVANO_WINEDEBUG=-all,+eventlog "$wine" build/windows/tools/hrsproxy_standin/hrsproxy-standin.exe --listen 127.0.0.1:0 \
    </dev/null >"$session_log" 2>&1 &
  session_keeper=$!
  trap 'kill "$session_keeper" 2>/dev/null || true; rm -f "$session_log"' EXIT
  for _ in $(seq 600); do
    grep -q listening "$session_log" && break
    kill -0 "$session_keeper" 2>/dev/null || { cat "$session_log" >&2; echo "test: the Wine session did not start" >&2; exit 1; }
    sleep 0.1
  done
  grep -q listening "$session_log" || { echo "test: the Wine session did not start within 60 s" >&2; exit 1; }

  ctest --preset windows -j"$jobs"
  SELVANO_BIN_DIR="$PWD/build/windows" SELVANO_EMULATOR="$PWD/$wine" SELVANO_WINE_TRACE="$session_log" \
    SELVANO_MSI="$PWD/build/windows/selvano-gkt-proxy-$msi_version-x64.msi" \
    SELVANO_MSI_UPGRADE="$PWD/build/windows/selvano-gkt-proxy-$msi_upgrade_version-x64.msi" \
    SELVANO_MSI_REBUILD="$PWD/$rebuild/selvano-gkt-proxy-$msi_version-x64.msi" \
    node --test --test-concurrency=1 tests/service/
  SELVANO_BIN_DIR="$PWD/build/windows" SELVANO_EMULATOR="$PWD/$wine" \
    node --test --test-name-pattern='standalone self-test' tests/browser/popup_flow.test.mjs
}

if [ "$stage" = all ]; then
  scripts/setup.sh test
  for s in "${stages[@]}"; do
    echo "test: stage $s"
    "stage_$s"
  done
else
  scripts/setup.sh "$stage"
  "stage_$stage"
fi
