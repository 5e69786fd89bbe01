#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine: the Debian packages
# and the front end's npm packages. Idempotent; quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config
  libboost1.81-dev libboost-url1.81-dev zlib1g-dev libfmt-dev
  libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  chromium fonts-liberation fonts-dejavu-core wrk
)
# Testing: the Windows cross-build (mingw-w64, static zlib) and Wine to run it.
packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine64)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node.js comes with its own npm; Debian's npm package would clash with other builds of it.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=frontend/node_modules/.installed-lock.json
if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
  echo "setup: installing npm packages"
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  cp frontend/package-lock.json "$stamp"
fi
