#!/usr/bin/env bash
# make test-fresh: the README's set-up lines and its two commands, exactly as written there, on a
# minimal Debian 12 that mmdebstrap builds from this machine's package sources. The root gets only
# what a new user's machine has, plus this machine's trusted certificates and resolver settings;
# the user is root (no sudo on such a machine, and /root is 0700). `make run` is checked on the
# form's first screen in tmux, then `make test` must pass with the browser tests run, not skipped.
# Fails naming the step that failed; unmounts and removes the root on every way out.
# Usage: tests/fresh/test_fresh.sh [SOURCE_DIR]   (tests SOURCE_DIR's committed HEAD)
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
TITLE="Two Frequency Coil Measurement"
PLACEHOLDER="<this repository's URL>"
REPOSITORY=/srv/keplo.git    # inside the root: what the README's clone line fetches
RUN_TIMEOUT=${KEPLO_FRESH_RUN_TIMEOUT:-1200}    # seconds for make run to show the form

say() { echo "test-fresh: $*"; }
[ "$(id -u)" -eq 0 ] || { say "needs root (mmdebstrap, chroot and bind mounts)" >&2; exit 1; }
for tool in mmdebstrap tmux git; do
  command -v $tool >/dev/null || { say "$tool not found (tools/deps.sh fresh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/keplo-fresh.XXXXXX")
root=$work/root
socket=keplo-fresh-$$
step="preparing"
started=$(date +%s)

cleanup() {
  local status=$? link pid point
  tmux -L "$socket" kill-server 2>/dev/null || true
  # What still runs inside the root (a test's tmux server, a browser) would keep the mounts busy.
  for link in /proc/[0-9]*/root; do
    if [ "$(readlink "$link" 2>/dev/null)" = "$root" ]; then
      pid=${link#/proc/}
      kill -9 "${pid%/root}" 2>/dev/null || true
    fi
  done
  for point in dev/pts dev sys proc; do
    if mountpoint -q "$root/$point" 2>/dev/null; then
      umount "$root/$point" 2>/dev/null || umount -l "$root/$point" || true
    fi
  done
  if grep -q " $root/" /proc/mounts; then
    say "mounts are left under $root: not removing it" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  local elapsed=$(($(date +%s) - started))
  if [ "$status" -eq 0 ]; then
    say "passed in $((elapsed / 60)) min $((elapsed % 60)) s"
  else
    say "FAILED at step: $step (after $((elapsed / 60)) min $((elapsed % 60)) s)" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# A shell in the root with the environment of a fresh login as root; JOBS and CI pass through.
in_root() {
  local env=(HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}"
             PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  [ -z "${JOBS:-}" ] || env+=(JOBS="$JOBS")
  [ -z "${CI:-}" ] || env+=(CI="$CI")
  env -i "${env[@]}" /usr/sbin/chroot "$root" /bin/bash -c "$1"
}

# The README's first shell block: its set-up lines, then `make run` and `make test`.
step="reading the README's set-up block"
readme=$(git -C "$src" show HEAD:README.md)
block=$(awk '/^```sh$/ { n++; next } n == 1 && /^```$/ { exit } n == 1' <<<"$readme")
setup=() sudo_forms=() run_line="" test_line=""
while IFS= read -r line; do
  line=$(sed 's/[[:space:]]*#.*$//' <<<"$line")
  case $line in
    "") ;;
    "make run") run_line=$line ;;
    "make test") test_line=$line ;;
    sudo\ *) sudo_forms+=("$line") ;;    # the same line for a user with sudo, checked below
    *) setup+=("$line") ;;
  esac
done <<<"$block"
[ -n "$run_line" ] && [ -n "$test_line" ] || { say "no 'make run' and 'make test' in the block"; exit 1; }
for line in "${sudo_forms[@]+"${sudo_forms[@]}"}"; do
  [[ " ${setup[*]} " = *" ${line//sudo /} "* ]] || { say "'$line' has no root form"; exit 1; }
done
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  say "uncommitted changes in $src are not tested: the committed HEAD is"

step="mmdebstrap --variant=minbase bookworm"
sources=()
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  if [ -s "$file" ]; then sources=("$file"); break; fi
done
mmdebstrap --quiet --variant=minbase bookworm "$root" "${sources[@]+"${sources[@]}"}"

step="giving the root this machine's certificates and resolver"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/usr/local/share/ca-certificates"
find /usr/local/share/ca-certificates -name '*.crt' -exec cp {} "$root/usr/local/share/ca-certificates/" \;
for point in proc sys dev dev/pts; do
  mkdir -p "$root/$point"
  mount --bind "/$point" "$root/$point"
done

step="cloning the checkout's committed HEAD to $REPOSITORY"
git init -q --bare -b main "$root$REPOSITORY"
git -C "$src" push -q "$root$REPOSITORY" HEAD:refs/heads/main

# The set-up lines in one shell, as typed one after the other; the directory they end in is
# where the two commands run.
cd_file=/tmp/keplo-fresh-directory
failed_file=/tmp/keplo-fresh-failed
{
  echo "cd /root"
  for line in "${setup[@]}"; do
    line=${line//"$PLACEHOLDER"/$REPOSITORY}
    printf 'echo %q\n' "\$ $line"
    printf '%s || { echo %q >%s; exit 1; }\n' "$line" "$line" "$failed_file"
  done
  echo "pwd >$cd_file"
} >"$root/tmp/keplo-fresh-setup"
step="the README's set-up lines"
if ! in_root "bash /tmp/keplo-fresh-setup"; then
  [ ! -f "$root$failed_file" ] || step="the README's set-up line: $(cat "$root$failed_file")"
  exit 1
fi
# ca-certificates came with the set-up (git recommends it); npm in the root must trust this
# machine's certificates too.
in_root "command -v update-ca-certificates >/dev/null && update-ca-certificates >/dev/null" || true
directory=$(cat "$root$cd_file")

step="$run_line (the form's first screen in tmux)"
{
  echo "root=$(printf %q "$root")"
  declare -f in_root
  printf 'in_root %q\n' "cd $directory && $run_line"
  echo "echo \$? >$work/run-status.tmp && mv $work/run-status.tmp $work/run-status"
} >"$work/form"
# The pane stays when make run ends, so its end and its last screen can be read.
echo "set-option -g remain-on-exit on" >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 100 -y 40 "bash $work/form"
pane() { tmux -L "$socket" display-message -p "$1"; }
seen=false
for ((i = 0; i < RUN_TIMEOUT; ++i)); do
  screen=$(tmux -L "$socket" capture-pane -p)
  if grep -q "$TITLE" <<<"$screen"; then seen=true; break; fi
  [ "$(pane '#{pane_dead}')" = 0 ] || break
  sleep 1
done
if ! $seen; then
  tmux -L "$socket" capture-pane -p -S -60
  exit 1
fi
echo "$screen"
# Ctrl+C ends Keplo while a value is typed: a prompt, the break, then any key once it has paused.
step="$run_line (leaving the form: f 1, Ctrl+C, a key)"
wait_for() {
  local i
  for ((i = 0; i < 30; ++i)); do
    grep -qF "$1" <<<"$(tmux -L "$socket" capture-pane -p)" && return 0
    sleep 1
  done
  tmux -L "$socket" capture-pane -p
  return 1
}
tmux -L "$socket" send-keys f 1
wait_for "f1 / kHz : ?"
tmux -L "$socket" send-keys C-c
wait_for "Hit any key to return to system"
# The status comes from a file: tmux does not always learn it when the pane ends.
for ((i = 0; i < 30; ++i)); do
  [ ! -f "$work/run-status" ] || break
  sleep 1
  [ "$(pane '#{pane_dead}')" = 1 ] || tmux -L "$socket" send-keys x
done
status=$(cat "$work/run-status" 2>/dev/null)
say "make run ended with status $status after Ctrl+C"
[ "$status" = 0 ]
tmux -L "$socket" kill-server

step="$test_line"
log=$work/make-test.log
in_root "cd $directory && $test_line" 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
step="$test_line (the browser tests must run)"
if grep "^browser tests skipped" "$log"; then exit 1; fi
grep -q "^# fail 0$" "$log"

step="reporting"
say "node in the root $(in_root 'node --version') (Debian's nodejs $(in_root \
  "dpkg-query -W -f='\${Version}' nodejs")), on this machine $(node --version 2>/dev/null || echo none)"
