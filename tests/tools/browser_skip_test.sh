#!/usr/bin/env bash
# web/test/missing, which make test asks before the browser tests: a registry that cannot be
# reached and a package that does not load under this node are reported in one line, so make test
# skips the browser tests (or fails with CI set) instead of failing at npm ci after every native
# test passed. Runs on a copy of web/'s package files; exit 77 (skipped) without the web tools.
# Usage: browser_skip_test.sh SOURCE_DIR
set -uo pipefail
src=$1
for tool in emcc node npm; do
  command -v $tool >/dev/null 2>&1 || { echo "no $tool: not tried"; exit 77; }
done
[ -d /usr/share/nodejs/acorn ] && [ -x "${KEPLO_CHROMIUM:-/usr/bin/chromium}" ] ||
  { echo "no node-acorn or chromium: not tried"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$work/web/test"
cp "$src/web/test/missing" "$work/web/test/"
cp "$src/web/package.json" "$src/web/package-lock.json" "$work/web/"

# Nothing listens on the discard port: the connection is refused at once, as offline.
out=$(npm_config_registry=http://127.0.0.1:9/ npm_config_fetch_retries=0 \
      npm_config_cache="$work/cache" "$work/web/test/missing" 2>/dev/null)
want="npm ci failed: the npm packages of web/package-lock.json cannot be installed"
[ "$out" = "$want" ] || fail "without a registry it said '$out', expected '$want'"

# Installed packages, one of which refuses this node as playwright-core 1.62 refuses Node 18.
modules=$work/web/node_modules
mkdir -p "$modules/@xterm/xterm" "$modules/playwright-core"
echo '{"name": "playwright-core", "main": "index.js"}' >"$modules/playwright-core/package.json"
printf '%s\n' "console.error('Playwright requires Node.js 99 or higher.');" "process.exit(1);" \
  >"$modules/playwright-core/index.js"
touch -d '+1 minute' "$modules/.package-lock.json"
out=$("$work/web/test/missing" 2>/dev/null)
want="playwright-core does not load under node $(node --version): Playwright requires Node.js 99 or higher."
[ "$out" = "$want" ] || fail "with a package too new for node it said '$out', expected '$want'"

[ "$failures" -eq 0 ] || exit 1
echo "ok: web/test/missing reports an unreachable registry and a package this node cannot load"
