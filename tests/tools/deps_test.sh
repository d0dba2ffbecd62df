#!/usr/bin/env bash
# tools/deps.sh without touching the machine: the README's apt-get line against its list, and
# each way an install can fail (no apt-get, apt-get refusing, no sudo, sudo refusing, macOS),
# with stand-ins for apt-get, sudo and uname on a PATH of their own and a package no archive has.
# The system is the one uname names, so the Debian cases run on macOS too.
# Usage: deps_test.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# The cases of a user without root run the script as someone else, who may not read the checkout
# (under /root, which is 0700): a copy in the readable temporary directory runs in every case.
deps=$work/deps.sh
cp "$src/tools/deps.sh" "$deps"
chmod 755 "$deps"
touch "$work/log"
chmod 666 "$work/log"    # the stand-ins log here, also when run as someone else
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The README's line is information for those who install by hand; it must be the script's list.
readme=$(sed -n 's/^sudo apt-get install -y //p' "$src/README.md")
listed=$("$deps" --list test web)
[ "$readme" = "$listed" ] || fail "README installs '$readme', tools/deps.sh --list test web says '$listed'"

# A PATH of only what the script itself uses, as links to the real tools, with a uname that
# names OS, plus the stand-ins each case adds as files of their own (never written through a link).
bin() {
  local dir=$work/$1 os=$2 tool
  mkdir -p "$dir"
  chmod 755 "$dir"
  for tool in dpkg-query awk id; do
    if command -v "$tool" >/dev/null 2>&1; then ln -sf "$(command -v "$tool")" "$dir/$tool"; fi
  done
  rm -f "$dir/uname"
  printf '#!%s\necho %s\n' "$BASH" "$os" >"$dir/uname"
  chmod 755 "$dir/uname"
  echo "$dir"
}
# A stand-in that logs its arguments and exits with STATUS, or runs them (sudo) if STATUS is 'run'.
stub() {
  local dir=$1 name=$2 status=$3
  rm -f "$dir/$name"
  if [ "$status" = run ]; then
    printf '#!%s\necho "%s $*" >>%s/log\nexec "$@"\n' "$BASH" "$name" "$work" >"$dir/$name"
  else
    printf '#!%s\necho "%s $*" >>%s/log\n[ "$1" = update ] || exit %s\n' \
      "$BASH" "$name" "$work" "$status" >"$dir/$name"
  fi
  chmod 755 "$dir/$name"
}

# run STATUS STDERR CMD...: CMD exits with STATUS and its standard error is exactly STDERR.
run() {
  local status=$1 want=$2 got err
  shift 2
  : >"$work/log"
  err=$("$@" 2>&1 >/dev/null); got=$?
  [ "$got" = "$status" ] || fail "$* exited $got, expected $status (stderr: $err)"
  [ "$err" = "$want" ] || fail "$* said:"$'\n'"$err"$'\n'"expected:"$'\n'"$want"
}
log_is() { [ "$(cat "$work/log")" = "$1" ] || fail "log was:"$'\n'"$(cat "$work/log")"$'\n'"expected:"$'\n'"$1"; }

absent=keplo-no-such-package
out=$("$deps" --missing --with $absent 2>&1); status=$?
[ "$status" = 1 ] && [ "$out" = $absent ] || fail "--missing printed '$out' and exited $status"
run 2 "deps: unknown group 'nosuch' (run test package fuzz bench web fresh format)" "$deps" nosuch

plain=$(bin plain Linux)
run 1 "deps: cannot install $absent: no apt-get on this system; install them by hand: apt-get install $absent" \
  env PATH="$plain" "$BASH" "$deps" --with $absent

refusing=$(bin refusing Linux)
stub "$refusing" apt-get 100
as_other=()
if [ "$(id -u)" -eq 0 ]; then
  run 1 "deps: missing $absent: installing them with apt-get
deps: cannot install $absent: apt-get install failed; install them by hand: apt-get install $absent" \
    env PATH="$refusing" "$BASH" "$deps" --with $absent
  log_is "apt-get update -qq
apt-get install -y -qq -o DPkg::Lock::Timeout=600 $absent"
  # The cases of a user without root need root to become someone else.
  if command -v setpriv >/dev/null 2>&1; then
    as_other=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
  else
    echo "no setpriv: the cases of a user without root are not tried"
  fi
fi

# Not root: through sudo, or a clear answer without it.
if [ "$(id -u)" -ne 0 ] || [ ${#as_other[@]} -gt 0 ]; then
  run 1 "deps: cannot install $absent: not root and no sudo; install them by hand: apt-get install $absent" \
    env PATH="$refusing" ${as_other[@]+"${as_other[@]}"} "$BASH" "$deps" --with $absent
  sudo_refusing=$(bin sudo_refusing Linux)
  stub "$sudo_refusing" sudo 1
  stub "$sudo_refusing" apt-get 100
  run 1 "deps: missing $absent: installing them with apt-get
deps: cannot install $absent: apt-get update failed; install them by hand: apt-get install $absent" \
    env PATH="$sudo_refusing" ${as_other[@]+"${as_other[@]}"} "$BASH" "$deps" --with $absent
  log_is "sudo apt-get update -qq"
  stub "$refusing" sudo run
  run 1 "deps: missing $absent: installing them with apt-get
deps: cannot install $absent: apt-get install failed; install them by hand: apt-get install $absent" \
    env PATH="$refusing" ${as_other[@]+"${as_other[@]}"} "$BASH" "$deps" --with $absent
  log_is "sudo apt-get update -qq
apt-get update -qq
sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 $absent
apt-get install -y -qq -o DPkg::Lock::Timeout=600 $absent"
fi

# macOS: what to install with Homebrew, and nothing to say once the commands are there.
darwin=$(bin darwin Darwin)
run 1 "deps: missing g++ cmake ninja-build make: install them with xcode-select --install; brew install cmake ninja" \
  env PATH="$darwin" "$BASH" "$deps" run
for tool in c++ cmake ninja make; do stub "$darwin" $tool 0; done
run 0 "" env PATH="$darwin" "$BASH" "$deps" run

[ "$failures" -eq 0 ] || exit 1
echo "ok: tools/deps.sh lists, reports and refuses as it should"
