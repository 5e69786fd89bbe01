#!/usr/bin/env bash
# Checks the README's claim that both of its commands work on a fresh Debian 12 machine:
# builds a pristine Debian 12 root (minbase plus ca-certificates, git and sudo), clones this
# repository's committed HEAD into it and, as an ordinary user with sudo, runs
#   scripts/run.sh   until the service answers GET /version (then stops it), and
#   scripts/test.sh  to its end.
# Prints the run command's time to its first answer and the test command's time and result.
#
# Usage, as root on a Debian 12 machine:  scripts/fresh-debian-check.sh [SCRATCH_FOLDER]
# The Debian mirrors are the ones this machine's apt uses; MIRROR and SECURITY_MIRROR override
# them. The root is built in the scratch folder (a new one under /tmp by default) and removed
# at the end unless KEEP_ROOT=1; the logs stay there. The root shares this machine's network,
# so 127.0.0.1:7500 and :7501 must be free.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
script="$repo/scripts/$(basename "$0")"
answer_limit_s=3600
user=dev

die() { echo "fresh-debian-check: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "must run as root (debootstrap and chroot need it)"

# Every mount below lives in a private mount namespace: it cannot leak onto this machine's
# own /dev, and it vanishes with the namespace even if this script is killed.
if [ -z "${FRESH_CHECK_IN_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env FRESH_CHECK_IN_NAMESPACE=1 "$script" "$@"
fi

port_is_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in 7500 7501; do
  port_is_open "$port" && die "127.0.0.1:$port is in use; the run command needs it"
done

apt_repository() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | awk -v r="$1" '$2 == r { print $1; exit }'
}
mirror="${MIRROR:-$(apt_repository bookworm)}"
security_mirror="${SECURITY_MIRROR:-$(apt_repository bookworm-security)}"
[ -n "$mirror" ] || die "this machine's apt has no bookworm repository; set MIRROR"
[ -n "$security_mirror" ] || die "this machine's apt has no bookworm-security repository; set SECURITY_MIRROR"

scratch="${1:-$(mktemp -d /tmp/fresh-debian.XXXXXX)}"
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"
root="$scratch/root"
[ ! -e "$root" ] || die "$root already exists; give an empty scratch folder"
head="$(git -C "$repo" rev-parse HEAD)"
git -C "$repo" diff --quiet HEAD || echo "fresh-debian-check: note: uncommitted changes are not part of the check"

mounts=()
run_group=""
cleanup() {
  [ -z "$run_group" ] || kill -TERM -- "-$run_group" 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  if [ "${KEEP_ROOT:-0}" != 1 ]; then
    # --one-file-system: never follow a mount that failed to go away into this machine's files.
    rm -rf --one-file-system "$root"
  else
    echo "fresh-debian-check: kept $root"
  fi
}
trap cleanup EXIT

mount_in_root() { # TYPE SOURCE TARGET [OPTIONS...]
  local type="$1" source="$2" target="$root$3"
  shift 3
  if [ "$type" = bind ]; then mount --bind "$source" "$target" "$@"; else mount -t "$type" "$source" "$target" "$@"; fi
  mounts+=("$target")
}

seconds_since() { echo $(($(date +%s) - $1)); }

echo "fresh-debian-check: Debian 12 minbase root in $root (mirror $mirror)"
started=$(date +%s)
debootstrap --variant=minbase --include=ca-certificates,git,sudo bookworm "$root" "$mirror" \
  >"$scratch/debootstrap.log" 2>&1 || { tail -n 20 "$scratch/debootstrap.log"; die "debootstrap failed"; }
echo "fresh-debian-check: root ready after $(seconds_since "$started") s"

cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security_mirror bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Where this machine reaches the registries through a TLS-inspecting gateway, the root needs
# the certificates this machine added for it, just as it needs its resolver settings; Node.js
# is pointed at them too.
extra_ca=()
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null 2>&1
  extra_ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
fi
# As in any chroot: packages must not start daemons here, on this machine's network.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

mount_in_root proc proc /proc
mount_in_root sysfs sysfs /sys
mount_in_root bind /dev /dev
mount_in_root bind /dev/pts /dev/pts
mount_in_root tmpfs shm /dev/shm -o mode=1777

chroot "$root" useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"

checkout="/home/$user/selvano-gkt-proxy"
git clone --quiet --no-checkout "$repo" "$root$checkout"
git -C "$root$checkout" checkout --quiet --detach "$head"
chroot "$root" chown -R "$user:$user" "$checkout"
echo "fresh-debian-check: testing commit $head"

# The checkout, as the ordinary user, with a clean environment; the command follows.
as_user=(chroot --userspec="$user:$user" "$root" env -i HOME="/home/$user" USER="$user" LANG=C.UTF-8
  PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin "${extra_ca[@]}" bash -c)

version_answers() {
  local reply
  reply="$( (exec 3<>/dev/tcp/127.0.0.1/7501 && printf 'GET /version HTTP/1.0\r\nHost: localhost\r\n\r\n' >&3 &&
    timeout 5 cat <&3) 2>/dev/null)" || return 1
  [[ "$reply" =~ ^HTTP/1\.[01]\ 200 && "$reply" == *'"product"'* ]]
}

echo "fresh-debian-check: scripts/run.sh (log: $scratch/run.log)"
started=$(date +%s)
# A process group of its own, so that the build, the service and the stand-in stop together.
setsid "${as_user[@]}" "cd $checkout && scripts/run.sh" >"$scratch/run.log" 2>&1 </dev/null &
run_group=$!
until version_answers; do
  kill -0 "$run_group" 2>/dev/null || { tail -n 30 "$scratch/run.log"; die "the run command ended before it answered"; }
  (($(seconds_since "$started") < answer_limit_s)) || { tail -n 30 "$scratch/run.log"; die "no answer within $answer_limit_s s"; }
  sleep 1
done
run_seconds=$(seconds_since "$started")
echo "fresh-debian-check: run command answered GET /version after $run_seconds s"
kill -TERM -- "-$run_group"
for _ in $(seq 50); do kill -0 "$run_group" 2>/dev/null || break; sleep 0.2; done
run_group=""

echo "fresh-debian-check: scripts/test.sh (log: $scratch/test.log)"
started=$(date +%s)
test_status=0
"${as_user[@]}" "cd $checkout && scripts/test.sh" >"$scratch/test.log" 2>&1 </dev/null || test_status=$?
test_seconds=$(seconds_since "$started")
tail -n 15 "$scratch/test.log"

echo "fresh-debian-check: run command: first answer after $run_seconds s"
if [ "$test_status" -eq 0 ]; then
  echo "fresh-debian-check: test command: passed after $test_seconds s"
else
  echo "fresh-debian-check: test command: FAILED (exit $test_status) after $test_seconds s"
fi
exit "$test_status"
