#!/usr/bin/env bash
# Installs what a Debian 12 machine needs, then the front end's npm packages.
#   scripts/setup.sh run     what building and running the service need
#   scripts/setup.sh [test]  that and what every test, fuzz run and benchmark needs
#   scripts/setup.sh STAGE   what one stage of scripts/test.sh needs (unit, tsan, fuzz,
#                            service, browser, soak, windows)
# Idempotent; quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

# netbase gives /etc/services, which the service reads to resolve a named port in -bind.
build_packages=(
  cmake g++ make pkg-config
  libboost1.81-dev libboost-url1.81-dev zlib1g-dev
  netbase
)
# What the ci preset configures and builds beside the service: unit tests and micro-benchmarks;
# xmllint reads the group policy template in its tests.
ci_packages=(libgtest-dev libbenchmark-dev libxml2-utils)
# The browser tests run in Chromium and in Firefox ESR (puppeteer drives it over WebDriver BiDi).
browser_packages=(chromium firefox-esr fonts-liberation fonts-dejavu-core)
fuzz_packages=(clang-14 libclang-rt-14-dev)
# The load runs of bench/http/.
load_packages=(wrk nginx-light)
windows_packages=(
  # the Windows cross-build (mingw-w64, static zlib; GoogleTest from libgtest-dev's sources)
  # and Wine to run it
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev libgtest-dev wine64
  # the Windows installer: wixl builds the MSI, msitools adds the tables wixl cannot write;
  # osslsigncode signs the program and the MSI (CI with a throwaway certificate of openssl's)
  wixl msitools osslsigncode openssl
  # the group policy template's values, which the installer's tests write
  libxml2-utils
)

mode="${1:-test}"
# The fuzz runs alone build neither the front end nor anything else that needs Node.js.
needs_node=yes
case "$mode" in
  run) packages=("${build_packages[@]}") ;;
  unit | tsan | service | soak) packages=("${build_packages[@]}" "${ci_packages[@]}") ;;
  browser) packages=("${build_packages[@]}" "${ci_packages[@]}" "${browser_packages[@]}") ;;
  fuzz) packages=("${build_packages[@]}" "${fuzz_packages[@]}"); needs_node=no ;;
  windows) packages=("${build_packages[@]}" "${windows_packages[@]}" "${browser_packages[@]}") ;;
  test)
    packages=("${build_packages[@]}" "${ci_packages[@]}" "${browser_packages[@]}" "${fuzz_packages[@]}"
      "${load_packages[@]}" "${windows_packages[@]}")
    ;;
  *) echo "usage: scripts/setup.sh [run|test|unit|tsan|fuzz|service|browser|soak|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The front end is built with npm. Debian's nodejs and npm only when there is no Node.js
# yet: a Node.js from elsewhere brings its own npm, which Debian's npm package would clash with.
if [ "$needs_node" = yes ] && ! { command -v node && command -v npm; } >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Under systemd, Debian starts nginx as a system service on port 80 as it installs it. The
  # benchmark runs a private nginx of its own, so the service this install started goes again.
  if [[ " ${missing[*]} " == *" nginx-light "* ]] && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now nginx.service ||
      echo "setup: could not stop the nginx service that the install started" >&2
  fi
fi

[ "$needs_node" = yes ] || exit 0

# npm ci only when the lock file changed since the last install.
stamp=frontend/node_modules/.installed-lock.json
if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
  echo "setup: installing npm packages"
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  cp frontend/package-lock.json "$stamp"
fi
