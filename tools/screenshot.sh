#!/usr/bin/env bash
# Remakes docs/keplo-screenshot.png: Keplo in a real xterm (80x30) on a virtual X display, with the
# worked example typed in (f1 = 500.8 kHz, f2 = 355 kHz, A1 = 20 dB; C1, C2 and A2 the defaults).
#
# Needs (Debian/Ubuntu): xvfb xterm xdotool imagemagick fonts-dejavu-core
#   sudo apt-get install -y xvfb xterm xdotool imagemagick fonts-dejavu-core
# and what `make build` needs. Not part of `make test`.
#
# Usage: tools/screenshot.sh [output.png]    (KEPLO=path/to/keplo to use another build)

set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="${1:-$root/docs/keplo-screenshot.png}"
case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

for tool in Xvfb xterm xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "screenshot: $tool is missing; install xvfb xterm xdotool imagemagick fonts-dejavu-core" >&2
    exit 1
  fi
done

keplo="${KEPLO:-$root/build/keplo}"
if [ ! -x "$keplo" ]; then
  make -C "$root" build >/dev/null
  keplo="$root/build/keplo"
fi

work="$(mktemp -d)"
xvfb_pid=""
xterm_pid=""
cleanup() {
  [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display <&3 || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
exec 3<&-
export DISPLAY=":$display"

# Keplo starts without a data file, so with the defaults; it saves into the temporary directory.
cd "$work"
xterm -geometry 80x30+0+0 -fa 'DejaVu Sans Mono' -fs 12 -bw 0 -b 0 \
  -xrm 'XTerm*allowColorOps: true' -xrm 'XTerm*cursorBlink: false' \
  -title Keplo -e env COLORTERM=truecolor "$keplo" &
xterm_pid=$!

window="$(xdotool search --sync --onlyvisible --pid "$xterm_pid" | head -n 1)"
# Without a window manager the keyboard focus follows the pointer.
xdotool mousemove --window "$window" 40 40
sleep 1

keys() { xdotool key --delay 40 "$@"; sleep 0.3; }
keys f 1
xdotool type --delay 40 500.8
keys Return
keys f 2
xdotool type --delay 40 355
keys Return
keys a 1
xdotool type --delay 40 20
keys Return
# Park the pointer outside the window so no mouse cursor shows in the picture.
xdotool mousemove 1000 700
sleep 0.5

# Full colour (a palette would shift the 24-bit blues); few colours, so the file stays small.
mkdir -p "$(dirname "$output")"
import -window "$window" -strip -quality 95 "PNG:$output"

xdotool mousemove --window "$window" 40 40
keys F7  # save and end, as a user would
echo "screenshot: wrote $output ($(wc -c <"$output") bytes)"
