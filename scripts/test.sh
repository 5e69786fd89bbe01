#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ unit tests,
# the black-box tests of the real binary, the short fuzz runs and the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci -j"$(nproc)"

# Short fuzz runs of the parsers that take outside input: no crash, no sanitizer report.
CXX=clang++-14 cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)"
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

(cd frontend && npm test)

# The client library for host applications: its unit tests, and its package as an integrator
# gets it: npm pack builds the tarball, which is installed into a scratch project, imported
# there and type-checked against (the browser tests build the library for themselves).
node --test client/tests/

export SELVANO_BIN_DIR="$PWD/build/ci"
node --test --test-concurrency=1 tests/service/ tests/browser/

# The soak, briefly, to keep it working: only its verdict counts, no figure.
bench/soak.sh 60 build/ci

# The Windows build under Wine: its unit tests, the black-box tests of the .exe (the Windows
# service and its installer among them) and the browser's standalone self-test against it.
cmake --preset windows -DSELVANO_MSI_VERSION=  # the installer takes the project's version
cmake --build --preset windows -j"$(nproc)"
# The installer, and the same build with a higher version to upgrade it with, both signed
# (the program in them too) with a throwaway certificate that the package tests check.
signing=build/windows/test-signing
mkdir -p "$signing"
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Selvano GKT Proxy test signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -passout pass:throwaway -out "$signing/key.p12"
export SELVANO_SIGN_PKCS12="$PWD/$signing/key.p12" SELVANO_SIGN_PASSWORD=throwaway SELVANO_SIGN_CERT="$PWD/$signing/cert.pem"
rm -f build/windows/*.msi  # built anew with this key
cmake --build --preset windows --target msi
msi_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
IFS=. read -r msi_major msi_minor msi_build <<<"$msi_version"
msi_upgrade_version="$msi_major.$msi_minor.$((msi_build + 1))"
cmake --preset windows -DSELVANO_MSI_VERSION="$msi_upgrade_version" >/dev/null
cmake --build --preset windows --target msi
cmake --preset windows -DSELVANO_MSI_VERSION= >/dev/null
cmake --preset windows32  # 32-bit: the service compiles and links
cmake --build --preset windows32 -j"$(nproc)"
wine=build/windows/wine-run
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

ctest --preset windows -j"$(nproc)"
export SELVANO_BIN_DIR="$PWD/build/windows" SELVANO_EMULATOR="$PWD/$wine" SELVANO_WINE_TRACE="$session_log"
export SELVANO_MSI="$PWD/build/windows/selvano-gkt-proxy-$msi_version-x64.msi"
export SELVANO_MSI_UPGRADE="$PWD/build/windows/selvano-gkt-proxy-$msi_upgrade_version-x64.msi"
node --test --test-concurrency=1 tests/service/
node --test --test-name-pattern='standalone self-test' tests/browser/popup_flow.test.mjs
