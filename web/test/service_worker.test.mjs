// The service worker's list of files, which the build writes (tools/service_worker.cmake): on the
// built site it names every file there, and on a small site of its own a changed file gives
// another cache name while an unchanged build keeps it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SITE = process.env.KEPLO_SITE ?? new URL('../../build-web/site', import.meta.url).pathname;
const WORKER = new URL('../site/sw.js', import.meta.url).pathname;
const SCRIPT = new URL('../tools/service_worker.cmake', import.meta.url).pathname;

// The list and the version a worker holds, read as text: the worker runs only in a browser.
function kept(worker) {
  const version = worker.match(/^const VERSION = '([^']*)';$/m)?.[1];
  const list = worker.match(/^const FILES = \[([^\]]*)\];$/m)?.[1];
  assert.ok(version !== undefined && list !== undefined, 'no VERSION and FILES in the worker');
  return { version, files: [...list.matchAll(/'([^']*)'/g)].map((m) => m[1]) };
}

function write(site) {
  return execFileSync('cmake', [`-DSITE=${site}`, `-DWORKER=${WORKER}`, '-P', SCRIPT], {
    encoding: 'utf8',
  });
}

test('the built worker keeps every file of the site, the page as ./', () => {
  const { version, files } = kept(readFileSync(join(SITE, 'sw.js'), 'utf8'));
  assert.match(version, /^[0-9a-f]{16}$/);
  const there = readdirSync(SITE, { recursive: true }).filter(
    (name) => statSync(join(SITE, name)).isFile() && name !== 'sw.js' && name !== 'index.html',
  );
  assert.deepEqual([...files].sort(), ['./', ...there].sort());
  for (const name of ['keplo.js', 'keplo.wasm', 'xterm.mjs', 'keplo_workbench.wasm']) {
    assert.ok(files.includes(name), `${name} is not kept`);
  }
});

test('a changed file, a new one or a renamed one gives the cache another name', (t) => {
  const site = mkdtempSync(join(tmpdir(), 'keplo-sw-'));
  t.after(() => rmSync(site, { recursive: true, force: true }));
  mkdirSync(join(site, 'sub'));
  writeFileSync(join(site, 'index.html'), '<!doctype html>');
  writeFileSync(join(site, 'a.js'), 'one');
  writeFileSync(join(site, 'sub', 'b.css'), 'two');
  const versionOf = () => {
    write(site);
    return kept(readFileSync(join(site, 'sw.js'), 'utf8'));
  };
  const first = versionOf();
  assert.deepEqual(first.files, ['./', 'a.js', 'sub/b.css']);
  assert.equal(versionOf().version, first.version, 'the same files gave another name');
  writeFileSync(join(site, 'a.js'), 'One');
  const changed = versionOf().version;
  assert.notEqual(changed, first.version);
  writeFileSync(join(site, 'c.png'), '');
  const added = versionOf();
  assert.deepEqual(added.files, ['./', 'a.js', 'c.png', 'sub/b.css']);
  assert.notEqual(added.version, changed);
  rmSync(join(site, 'c.png'));
  writeFileSync(join(site, 'd.png'), '');
  assert.notEqual(versionOf().version, added.version);
});
