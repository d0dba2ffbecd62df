#!/usr/bin/env bash
# Builds the Debian package from a build tree (as `make package` does), checks what it holds and
# how, unpacks it into a temporary root and runs the keplo found there.
# Usage: deb_test.sh CPACK BUILD_DIR VERSION; exit status 77 means skipped.
set -euo pipefail
cpack=$1 build=$2 version=$3

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  echo "skipped: no dpkg-deb or dpkg-shlibdeps here; the package is Debian's"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

arch=$(dpkg --print-architecture)
deb=$work/out/keplo_${version}_${arch}.deb
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
   [ ! -f "$deb" ]; then
  cat "$work/cpack.log"
  echo "FAIL: cpack made no $(basename "$deb")"
  exit 1
fi

# Every entry, as "mode owner path"; the files are exactly these, all owned by root.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents"
expected="-rwxr-xr-x root/root ./usr/bin/keplo
-rw-r--r-- root/root ./usr/share/doc/keplo/LICENSE
-rw-r--r-- root/root ./usr/share/doc/keplo/README.md
-rw-r--r-- root/root ./usr/share/doc/keplo/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/keplo/copyright
-rw-r--r-- root/root ./usr/share/man/man1/keplo-cal.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/keplo-calc.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/keplo-coil.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/keplo-fit.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/keplo-sweep.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/keplo-trace.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/keplo.1.gz"
files=$(grep -v '^d' "$work/contents" | sort -k 3)
[ "$files" = "$expected" ] || fail "package files differ:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
if grep '^d' "$work/contents" | grep -qv '^drwxr-xr-x root/root '; then
  fail "directories not 0755 root/root: $(grep '^d' "$work/contents" | grep -v '^drwxr-xr-x root/root ')"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = keplo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), expected $arch"
for f in Maintainer Section Priority Description; do
  [ -n "$(field $f)" ] || fail "no $f field"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/keplo
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
first_line() { zcat "$1" | sed -n 1p; }
# A new version needs its changelog entry, or lintian finds the two apart.
[[ "$(first_line "$doc/changelog.gz")" == "keplo ($version) "* ]] ||
  fail "changelog.gz does not start with version $version: $(first_line "$doc/changelog.gz")"
for page in keplo keplo-calc keplo-fit keplo-trace keplo-coil keplo-sweep keplo-cal; do
  title=$(tr a-z- A-Z- <<<"$page" | sed 's/-/\\-/g')
  [[ "$(first_line "$root/usr/share/man/man1/$page.1.gz")" == ".TH $title 1 "*"keplo $version"* ]] ||
    fail "$page.1.gz is not the man page of version $version: $(first_line "$root/usr/share/man/man1/$page.1.gz")"
done
if command -v file >/dev/null 2>&1; then
  file -b "$root/usr/bin/keplo" | grep -q ', stripped' || fail "usr/bin/keplo is not stripped"
fi

# Depends: as the binary is linked: the C library always; the C++ runtime only where it is not
# linked in (it is, with GCC, except in a sanitizer build).
depends=$(field Depends)
needed=$(objdump -p "$root/usr/bin/keplo" | awk '$1 == "NEEDED" { print $2 }' | xargs)
[[ "$depends" == *"libc6 (>= "* ]] || fail "Depends: $depends has no libc6 (the binary needs $needed)"
if [[ " $needed " == *" libstdc++.so.6 "* ]]; then
  [[ "$depends" == *libstdc++6* ]] || fail "Depends: $depends lacks libstdc++6 (the binary needs $needed)"
else
  [[ "$depends" != *libstdc++6* ]] || fail "Depends: $depends has libstdc++6 (the binary needs $needed)"
fi

out=$("$root/usr/bin/keplo" --version 2>&1) || fail "unpacked keplo --version exited $?"
[ "$out" = "keplo $version" ] || fail "unpacked keplo --version printed '$out'"

if [ "$failures" -gt 0 ]; then
  echo "---- dpkg-deb -c"; dpkg-deb -c "$deb"
  exit 1
fi
echo "ok: $(basename "$deb"), $(wc -l <"$work/contents") entries, needs $needed, Depends: $depends"
