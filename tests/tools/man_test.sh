#!/usr/bin/env bash
# The man pages (docs/*.1.in, configured into the build tree): installed, well-formed for groff and
# man (lintian reads them the same way), and in step with the program: every option and exit
# status a `--help` lists is on its page, and every page SEE ALSO names exists.
# Usage: man_test.sh SOURCE_DIR BUILD_DIR KEPLO; exit status 77 means skipped (no groff here).
set -uo pipefail
src=${1:?source directory} build=${2:?build directory} keplo=${3:?keplo binary}

if ! command -v groff >/dev/null 2>&1; then
  echo "skipped: no groff here to read the man pages"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pages=()
for source in "$src"/docs/*.1.in; do
  pages+=("$(basename "$source" .1.in)")
done

# Each page is installed where man looks for it.
if DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  for page in "${pages[@]}"; do
    [ -f "$work/stage/usr/share/man/man1/$page.1" ] || fail "$page.1 is not installed"
  done
else
  fail "cmake --install failed: $(tail -n 3 "$work/install.log")"
fi

for page in "${pages[@]}"; do
  file=$build/$page.1
  [ -f "$file" ] || { fail "$file was not configured"; continue; }
  # groff's diagnostics, every kind of them (-ww: "all" leaves out undefined macros); man's own
  # as well where man is installed.
  warnings=$(groff -mandoc -ww -Tutf8 -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: groff -ww says: $warnings"
  if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: man --warnings says: $warnings"
  fi
  groff -mandoc -Tascii -P-cbou -rLL=200n "$file" 2>/dev/null >"$work/$page.txt"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" "$work/$page.txt" || fail "$page.1 has no $section section"
  done
  # The pages it refers to.
  for named in $(sed -n '/^SEE ALSO$/,$p' "$work/$page.txt" | grep -o 'keplo[a-z-]*(1)'); do
    [ -f "$src/docs/${named%(1)}.1.in" ] || fail "$page.1 refers to $named, which is no page"
  done

  # What the program's --help lists: its options (lines starting with one) and exit statuses.
  if [ "$page" = keplo ]; then help=$("$keplo" --help); else help=$("$keplo" "${page#keplo-}" --help); fi
  for option in $(grep -oE '^ +--[a-z][a-z-]*' <<<"$help"); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$work/$page.txt" ||
      fail "$page.1 does not describe $option, which '${page/-/ } --help' lists"
  done
  for status in $(sed -n '/^Exit status:/,$p' <<<"$help" | grep -oE '^ +[0-9]+(\+N)?' | tr -d ' '); do
    sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/$page.txt" | grep -qE "^ +${status/+/\\+}( |$)" ||
      fail "$page.1 has no exit status $status, which '${page/-/ } --help' lists"
  done
done

# keplo(1) names every subcommand's page.
for page in "${pages[@]}"; do
  [ "$page" = keplo ] || grep -q "$page(1)" "$work/keplo.txt" || fail "keplo.1 does not refer to $page(1)"
done

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "ok: ${pages[*]}"
