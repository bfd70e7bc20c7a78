#!/usr/bin/env bash
# The fresh-Debian check (not part of CTest or CI; it takes a while and needs the network):
# makes a Debian 12 (bookworm) chroot with debootstrap, puts a clean clone of this
# repository's committed HEAD and a copy of ../shared in it, and runs the README's two
# commands there as root, on a system that has nothing of the project installed:
#
#   ./run.sh --headless ... (with the ROMs of ../shared, then with none, which boots the
#                            opense-basic ROM that the build packages bring)
#   ./test.sh
#
# Usage (as root):  tests/fresh/fresh-debian.sh [WORK_FOLDER]
# Environment:      KORVANE_DEBIAN_MIRROR (default http://deb.debian.org/debian),
#                   KORVANE_SHARED (default the repository's ../shared),
#                   KORVANE_FRESH_KEEP=1 keeps the chroot afterwards.
# The work folder gets root/ (the chroot), one log per step and summary.txt. Exit status 0
# when every step passed.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
shared=${KORVANE_SHARED:-$repo/../shared}
mirror=${KORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
if [ "$(id -u)" != 0 ]; then
  echo "fresh-debian.sh: needs root (debootstrap, mount, chroot)" >&2
  exit 2
fi
[ -d "$shared/roms" ] || { echo "fresh-debian.sh: no ROM folder $shared/roms" >&2; exit 2; }
work=${1:-$(mktemp -d /var/tmp/korvane-fresh.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
summary=$work/summary.txt
: >"$summary"
note() { echo "$*" | tee -a "$summary" >&2; }

mounted=()
# The chroot's /dev is the host's own (a bind mount): nothing may be removed under the
# chroot while anything is still mounted there, or the host's device files would go.
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}"; done
  if grep -q " $root/" /proc/mounts; then
    echo "fresh-debian.sh: something is still mounted under $root; it is left as it is" >&2
  elif [ -z "${KORVANE_FRESH_KEEP:-}" ] && [ -d "$root" ]; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

# step NAME COMMAND...: runs one step with its log, notes its time and status; stops at a failure.
step() {
  local name=$1 start status
  shift
  start=$(date +%s)
  note "== $name: $*"
  set +e
  "$@" >"$work/$name.log" 2>&1
  status=$?
  set -e
  note "   $name: status $status after $(($(date +%s) - start)) s (log: $work/$name.log)"
  if [ $status != 0 ]; then
    tail -30 "$work/$name.log" >&2
    exit 1
  fi
}

# Runs a command in the chroot as root, in the clone, with a clean environment.
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/korvane && $1"
}

branch=$(git -C "$repo" rev-parse --abbrev-ref HEAD)
commit=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain)" ]; then
  note "note: the work tree has uncommitted changes; the check uses the committed HEAD only"
fi
note "fresh-Debian check of $branch at $commit, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
note "mirror $mirror, suite $suite, work folder $work"
all_start=$(date +%s)

if ! command -v debootstrap >/dev/null 2>&1; then
  step install-debootstrap env DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
fi
step debootstrap debootstrap --variant=minbase --components=main "$suite" "$root" "$mirror"

# What a person has after "git clone": the committed files of the branch, and ../shared.
step clone git clone -q --no-hardlinks --branch "$branch" "$repo" "$root/root/korvane"
step shared cp -a "$shared" "$root/root/shared"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc sys dev dev/pts; do
  case $m in
  proc) mount -t proc proc "$root/proc" ;;
  sys) mount -t sysfs sys "$root/sys" ;;
  *) mount --bind "/$m" "$root/$m" ;;
  esac
  mounted+=("$root/$m")
done
note "   installed packages in the fresh chroot: $(in_chroot "dpkg-query -W -f='\${Status}\n' | grep -c 'ok installed'")"

# 1. The run command alone, on the bare system: installs the build packages, builds, runs.
step run-with-roms in_chroot "./run.sh --headless --rom-dir ../shared/roms --model 48 --frames 1000 \
  --type 'p2+2\\n' --until-text '0 OK' --screen-text"
grep -q '^4 *$' "$work/run-with-roms.log" || { note "   the screen does not show 4"; exit 1; }
note "   the 48K printed: $(grep -m1 '^4 *$' "$work/run-with-roms.log" | sed 's/ *$//'), then $(grep -m1 '0 OK' "$work/run-with-roms.log" | sed 's/ *$//')"
# Without Sinclair ROMs: the opense-basic package's ROM stands in for the 48K's.
step run-without-roms in_chroot "./run.sh --headless --model 48 --frames 300 --screen-text"
grep -q 'read from /usr/share/spectrum-roms/opense.rom' "$work/run-without-roms.log" ||
  { note "   opense.rom was not used"; exit 1; }
note "   without ../shared's ROMs: $(grep -m1 'opense.rom' "$work/run-without-roms.log")"

# 2. The test command: installs the test packages, builds everything, runs the whole suite.
step test in_chroot "./test.sh"
note "   $(grep -E '^[0-9]+% tests passed' "$work/test.log")"
note "   total time $(($(date +%s) - all_start)) s"
