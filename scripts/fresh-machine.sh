#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian 12 system, as a newcomer
# would: a minimal bookworm root made by mmdebstrap (apt, git, sudo and
# ca-certificates only), the commit under test cloned into it (with the
# checkout's ../shared beside it, when there is one), and there, as
# root in a chroot, first the run command until its window "Palvorin" shows
# on a virtual display of this machine (then closed as a user would), then
# the test command. A package installed by hand or a file left behind by an
# earlier run cannot make this green. CI runs it (.ci/run).
#
#   sudo scripts/fresh-machine.sh [COMMIT]        (default: HEAD)
#
# Uncommitted changes are not in the clone. The root, its mounts, the
# display and every process in the root go on every way out, also when a
# stage fails or the run is interrupted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-machine: needs root (for mmdebstrap, the mounts and chroot): sudo $0 $*" >&2
  exit 1
fi
commit=$(git -C "$src" rev-parse --verify "${1:-HEAD}^{commit}")
[[ -z $(git -C "$src" status --porcelain --untracked-files=no) ]] ||
  echo "fresh-machine: uncommitted changes in $src are not tested"

stage() { echo "== fresh machine: $* (at ${SECONDS}s, $(date -u +%H:%M:%S))"; }
fail() {
  echo "fresh-machine: $*" >&2
  exit 1
}

stage "this machine's tools: mmdebstrap and a virtual display"
"$here/install-deps.sh" packages-fresh.txt

work=$(mktemp -d "${TMPDIR:-/var/tmp}/palvorin-fresh.XXXXXX")
root=$work/root
xpids=()

# Processes whose root is the fresh root: what a stage left running.
inside() {
  local link
  for link in /proc/[0-9]*/root; do
    [[ $(readlink "$link" 2>/dev/null) == "$root" ]] && { link=${link#/proc/}; echo "${link%/root}"; }
  done
  return 0
}
cleanup() {
  local status=$? pids tries
  trap - EXIT INT TERM
  set +e
  for signal in TERM KILL; do
    pids=$(inside)
    [[ -n $pids ]] || break
    kill -s "$signal" $pids 2>/dev/null
    for ((tries = 50; tries > 0; tries--)); do
      [[ -n $(inside) ]] || break
      sleep 0.1
    done
  done
  ((${#xpids[@]})) && kill "${xpids[@]}" 2>/dev/null
  # What a stage mounted inside and did not undo (a test's file-system
  # image), deepest first, then the loop devices of images in the root.
  findmnt -rn -o TARGET | grep "^$root/" | grep -v -E "^$root/(dev|sys|proc)(/|$)" | sort -r |
    while read -r target; do umount "$target" 2>/dev/null || umount -l "$target"; done
  losetup -n -O NAME,BACK-FILE 2>/dev/null | awk -v r="$root/" 'index($2, r) == 1 { print $1 }' |
    xargs -r -n 1 losetup -d
  for mount in dev sys proc; do
    mountpoint -q "$root/$mount" && { umount -R "$root/$mount" || umount -R -l "$root/$mount"; }
  done
  # --one-file-system: whatever is still mounted in the root is not followed.
  rm -rf --one-file-system "$work"
  [[ -e $work ]] && echo "fresh-machine: could not remove $work" >&2
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage "fresh root: mmdebstrap bookworm"
mirror=http://deb.debian.org
mmdebstrap --variant=apt --include=ca-certificates,git,sudo bookworm "$root" \
  "deb $mirror/debian bookworm main" \
  "deb $mirror/debian bookworm-updates main" \
  "deb $mirror/debian-security bookworm-security main" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -n 20 "$work/mmdebstrap.log" >&2; fail "mmdebstrap failed"; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The certificates this machine's network is reached through (a proxy's
# own, where there is one), trusted in the root as they are here: the
# registries are reached by HTTPS too (npm).
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null
fi
# Slaves, so that nothing mounted inside (the fresh /dev/shm) reaches this
# machine's own /dev or /sys.
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
git clone -q "$src" "$root/src/palvorin"
git -C "$root/src/palvorin" checkout -q --detach "$commit"
echo "fresh-machine: $(git -C "$root/src/palvorin" log -1 --format='%h %s')"
# The folder beside the checkout (LazyFS's sources, for the power cuts) is
# not in the repository: beside the clone too, as it is here.
if [[ -d $src/../shared ]]; then
  cp -a "$src/../shared" "$root/src/shared"
fi

# A command of the README, in the project's folder in the root, with
# nothing of this machine's environment but what is named here.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

stage "run command: ./scripts/run.sh until the window Palvorin shows"
# The display is this machine's; the root reaches it through X's abstract
# socket, so the root has nothing installed for it.
: >"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 -dpi 96 </dev/null 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xpids+=($!)
for ((tries = 300; ; tries--)); do
  [[ $(<"$work/display") == [0-9]* ]] && break
  ((tries > 0)) || { cat "$work/xvfb.log" >&2; fail "the virtual display did not start"; }
  sleep 0.1
done
export DISPLAY=:$(<"$work/display")
openbox --sm-disable </dev/null >/dev/null 2>&1 &
xpids+=($!)
in_root DISPLAY="$DISPLAY" bash -c 'cd /src/palvorin && ./scripts/run.sh' </dev/null &
app=$!
window=""
for ((tries = 0; ; tries++)); do
  window=$(xdotool search --onlyvisible --name '^Palvorin$' 2>/dev/null | head -n 1) || true
  [[ -n $window ]] && break
  kill -0 "$app" 2>/dev/null || { wait "$app" || true; fail "the run command ended before its window showed"; }
  ((tries < 1200 * 2)) || fail "no window Palvorin within 20 minutes"
  sleep 0.5
done
echo "fresh-machine: the window Palvorin shows; closing it"
wmctrl -i -c "$window"
for ((tries = 0; tries < 300; tries++)); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
status=0
wait "$app" || status=$?
[[ $status == 0 ]] || fail "the run command ended with exit code $status after its window was closed"
kill "${xpids[@]}" 2>/dev/null || true
wait "${xpids[@]}" 2>/dev/null || true
xpids=()
unset DISPLAY

stage "test command: ./scripts/test.sh"
# In the background: a signal to this script alone stops the wait at once.
in_root CI=true bash -c 'cd /src/palvorin && ./scripts/test.sh' </dev/null &
status=0
wait $! || status=$?
[[ $status == 0 ]] || fail "the test command ended with exit code $status"

stage "passed"
