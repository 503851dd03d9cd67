#!/usr/bin/env bash
# Runs the CI command (.ci/run) on a clean clone with every i386 program under qemu user
# emulation, as on a CI machine whose kernel cannot run i386 programs itself: in a user and
# mount namespace of its own, with a binfmt_misc instance of that namespace in which
# qemu-i386 is registered for i386 ELF files (flag F). A binfmt_misc entry comes before the
# kernel's own ELF loader, so the tests, kvhost, the JACK servers and the third-party
# plug-ins all start emulated; processes outside the namespace are not touched. The
# namespace also has a /dev/shm of its own, so its JACK servers meet no one else's.
#
#   tools/ci-emulated.sh [--native] [--cold] [--cpus N] [--keep] [REV]
#
# REV (default HEAD) is cloned from this checkout into a temporary folder. --native runs
# the same clean clone without the emulator, for comparison. --cold builds without ccache.
# --cpus N runs everything on N processors (the build and the tests then use N jobs), e.g.
# 2 for the size of a small CI machine. --keep leaves the clone (its path is printed).
# Needs Linux 6.7 or later (binfmt_misc in a user namespace); installs qemu-user-static
# when it is missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

native="" cold="" cpus="" keep="" rev=HEAD
while [ -z "${KV_CI_INSIDE:-}" ] && [ $# -gt 0 ]; do
  case "$1" in
    --native) native=1 ;;
    --cold) cold=1 ;;
    --cpus) cpus=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ci-emulated: unknown option $1" >&2; exit 2 ;;
    *) rev=$1 ;;
  esac
  shift
done

if [ -z "${KV_CI_INSIDE:-}" ]; then
  qemu=/usr/bin/qemu-i386-static
  if [ -z "$native" ] && [ ! -x "$qemu" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    echo "ci-emulated: installing qemu-user-static"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends qemu-user-static >/dev/null
  fi
  work=$(mktemp -d /tmp/kv-ci-XXXXXX)
  [ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
  git clone -q --no-hardlinks "$repo" "$work/src"
  git -C "$work/src" checkout -q --detach "$(git -C "$repo" rev-parse "$rev")"
  echo "ci-emulated: $(git -C "$work/src" log --oneline -1) in $work/src$([ -n "$native" ] && echo ", native")"
  pin=()
  [ -z "$cpus" ] || pin=(taskset -c "0-$((cpus - 1))")
  start=$(date +%s)
  status=0
  env=(KV_CI_INSIDE=1 KV_CI_NATIVE="$native" KV_CI_QEMU="$qemu" KV_CI_SRC="$work/src")
  [ -z "$cold" ] || env+=(CCACHE_DISABLE=1)
  env "${env[@]}" "${pin[@]}" unshare --user --map-root-user --mount --propagation private bash "$0" ||
    status=$?
  echo "ci-emulated: .ci/run exited $status after $(($(date +%s) - start)) s"
  exit "$status"
fi

# Inside the namespace.
mount -t tmpfs -o mode=1777 kv-ci-shm /dev/shm
if [ -z "$KV_CI_NATIVE" ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$KV_CI_QEMU"':F' \
    > /proc/sys/fs/binfmt_misc/register
  # Proof that i386 programs now start under the emulator: the kernel names qemu as the
  # executable of a running one.
  probe=$(mktemp -d)
  printf '#include <unistd.h>\nint main(void) { pause(); return 0; }\n' > "$probe/p.c"
  gcc -m32 -o "$probe/p" "$probe/p.c"
  "$probe/p" &
  sleep 0.5
  exe=$(readlink "/proc/$!/exe" || true)
  kill $! 2>/dev/null; wait $! 2>/dev/null || true
  rm -rf "$probe"
  if [ "$exe" != "$KV_CI_QEMU" ]; then
    echo "ci-emulated: an i386 program did not start under $KV_CI_QEMU (it ran as $exe)" >&2
    exit 1
  fi
  echo "ci-emulated: i386 programs run under $KV_CI_QEMU"
fi
cd "$KV_CI_SRC"
exec bash .ci/run
