#!/usr/bin/env bash
# The packages each part of the build needs, in one place for make, CI and the README.
# Checks each one cheaply (a command or a header, so a complete machine costs nothing), and
# installs the missing ones with apt-get, through sudo when not root.
#
# Usage: tools/deps.sh [--list | --missing] [--with PACKAGE]... GROUP...
#   (no option)  install what is missing; a clear line and exit status 1 when that cannot be done
#   --list       print the groups' Debian packages on one line, as apt-get takes them
#   --missing    print the missing packages, exit status 1 if there are any; install nothing
#   --with PKG   need PKG as well (tries the script with a package no archive has)
# Groups: run, test, package, fuzz, bench, web, fresh, format.
set -euo pipefail

# Bash 3.2 (macOS's own) must run this too: no associative arrays, no mapfile.
NAMES="run test package fuzz bench web fresh format"
group() {
  case $1 in
    run)     echo "g++ cmake ninja-build make" ;;
    test)    echo "@run libgtest-dev tmux dpkg-dev file python3-scikit-rf groff-base" ;;
    package) echo "@run dpkg-dev file lintian" ;;
    fuzz)    echo "@run clang libclang-rt-dev" ;;
    bench)   echo "@run libbenchmark-dev python3-scipy nodejs" ;;
    web)     echo "@run emscripten nodejs npm node-acorn chromium firefox-esr" ;;
    fresh)   echo "mmdebstrap tmux git" ;;
    format)  echo "clang-format" ;;
    *)       return 1 ;;
  esac
}

# What a Homebrew user installs instead; nothing: not needed there (the package is Debian's).
brew_name() {
  case $1 in
    g++ | make)                echo xcode ;;
    ninja-build)               echo ninja ;;
    libgtest-dev)              echo googletest ;;
    clang | libclang-rt-dev)   echo llvm ;;
    libbenchmark-dev)          echo google-benchmark ;;
    nodejs | npm)              echo node ;;
    cmake | tmux | emscripten | clang-format) echo "$1" ;;
  esac
}

say() { echo "deps: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }
header() {
  local dir
  for dir in /usr/include /usr/local/include /opt/homebrew/include; do
    [ -f "$dir/$1" ] && return 0
  done
  return 1
}
dpkg_has() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }
fuzzer_runtime() {
  local lib
  lib=$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a" 2>/dev/null) && [ -f "$lib" ]
}

# Whether PACKAGE is there: the command or file it provides, whoever installed it.
present() {
  case $1 in
    g++)              have g++ || have c++ ;;
    ninja-build)      have ninja ;;
    libgtest-dev)     header gtest/gtest.h ;;
    dpkg-dev)         have dpkg-shlibdeps ;;
    groff-base)       have groff ;;
    clang)            have clang++ ;;
    libclang-rt-dev)  have clang++ && fuzzer_runtime ;;
    libbenchmark-dev) header benchmark/benchmark.h ;;
    emscripten)       have emcc ;;
    nodejs)           have node ;;
    firefox-esr)      have firefox-esr ;;
    cmake | make | tmux | file | lintian | npm | chromium | mmdebstrap | git | clang-format) have "$1" ;;
    *)                dpkg_has "$1" ;;
  esac
}

# The packages of the groups, each once, in order.
expand() {
  local word
  for word in $(group "$1"); do
    case $word in @*) expand "${word#@}" ;; *) echo "$word" ;; esac
  done
}

mode=install
extra=()
groups=()
while [ $# -gt 0 ]; do
  case $1 in
    --list | --missing) mode=${1#--} ;;
    --with) extra+=("${2:?--with needs a package name}"); shift ;;
    -*) say "unknown option $1"; exit 2 ;;
    *) group "$1" >/dev/null || { say "unknown group '$1' ($NAMES)"; exit 2; }
       groups+=("$1") ;;
  esac
  shift
done
[ ${#groups[@]} -gt 0 ] || [ ${#extra[@]} -gt 0 ] || { say "name a group: $NAMES"; exit 2; }

packages=()
while read -r p; do packages+=("$p"); done < <(
  { for g in "${groups[@]+"${groups[@]}"}"; do expand "$g"; done
    printf '%s\n' "${extra[@]+"${extra[@]}"}"; } | awk 'NF && !seen[$0]++')

if [ "$mode" = list ]; then
  echo "${packages[*]}"
  exit 0
fi

darwin=false
[ "$(uname -s)" = Darwin ] && darwin=true
missing=()
for p in "${packages[@]}"; do
  if $darwin && [ -z "$(brew_name "$p")" ]; then continue; fi
  present "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$mode" = missing ]; then
  echo "${missing[*]}"
  exit 1
fi

if $darwin; then
  steps=() formulas=()
  for p in "${missing[@]}"; do
    formula=$(brew_name "$p")
    case $formula in
      xcode) [ ${#steps[@]} -gt 0 ] || steps+=("xcode-select --install") ;;
      *) [[ " ${formulas[*]-} " = *" $formula "* ]] || formulas+=("$formula") ;;
    esac
  done
  [ ${#formulas[@]} -eq 0 ] || steps+=("brew install ${formulas[*]}")
  how=${steps[0]}
  [ ${#steps[@]} -eq 1 ] || how="${steps[0]}; ${steps[1]}"
  say "missing ${missing[*]}: install them with $how"
  exit 1
fi

cannot() { say "cannot install ${missing[*]}: $1; install them by hand: apt-get install ${missing[*]}"; exit 1; }
have apt-get || cannot "no apt-get on this system"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  have sudo || cannot "not root and no sudo"
  sudo=(sudo)
fi
say "missing ${missing[*]}: installing them with apt-get"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]+"${sudo[@]}"}" apt-get update -qq || cannot "apt-get update failed"
"${sudo[@]+"${sudo[@]}"}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" ||
  cannot "apt-get install failed"
