// What the differential tests of keplo coil and keplo trace share: the native keplo and its
// make_trace, the workbench's module under node (cli/workbench.h), and one run's every download
// held against the native command writing that format, its failure's line and status too.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
const KEPLO = process.env.KEPLO_NATIVE_KEPLO ?? `${root}build/keplo`;
const WORKBENCH = process.env.KEPLO_WASM_WORKBENCH ?? `${root}build-web/web/workbench_node.js`;

// Each download's name in the answer, and the native command's option that writes it.
export const FORMATS = { text: [], json: ['--json'], csv: ['--csv'], svg: ['--svg=-'] };

export async function loadWorkbench() {
  return createRequire(import.meta.url)(WORKBENCH)();
}

// A sweep from the native make_trace with these arguments, as bytes.
export function made(args) {
  const run = spawnSync(join(dirname(KEPLO), 'make_trace'), args);
  assert.equal(run.status, 0, run.stderr.toString());
  return run.stdout;
}

// FILES ({name: bytes}) in a folder of their own for the native command, removed by `remove`.
export function nativeFolder(files) {
  const cwd = mkdtempSync(join(tmpdir(), 'keplo-differential-'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(cwd, name), bytes);
  return { cwd, remove: () => rmSync(cwd, { recursive: true, force: true }) };
}

// The module's answer to `keplo ARGV...` on FILES, each file's bytes and each download a
// character a byte.
export function analyse(module, argv, files) {
  const characters = (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join('');
  const request = JSON.stringify({
    arguments: argv,
    files: Object.fromEntries(
      Object.entries(files).map(([name, bytes]) => [name, characters(bytes)]),
    ),
  });
  const size = module.lengthBytesUTF8(request) + 1;
  const at = module._malloc(size);
  module.stringToUTF8(request, at, size);
  const answer = JSON.parse(module.UTF8ToString(module._keplo_workbench_analyse(at)));
  module._free(at);
  return answer;
}

// `keplo COMMAND OPERANDS...` in the module and natively in `cwd`, once for each of FORMATS: the
// same status, standard error and bytes, or the first line that differs. Returns the module's
// answer and how many formats wrote something.
export function assertSameAsNative(module, command, operands, files, cwd) {
  const answer = analyse(module, [command, ...operands], files);
  let wrote = 0;
  for (const [format, option] of Object.entries(FORMATS)) {
    const argv = [command, ...option, ...operands];
    const native = spawnSync(KEPLO, argv, { cwd });
    const what = `keplo ${argv.join(' ')}`;
    assert.equal(answer.status, native.status, `${what}: ${answer.error}`);
    const error = answer.error === null ? '' : `${answer.error}\n`;
    assert.equal(error, native.stderr.toString('latin1'), `${what}: standard error`);
    const got = answer.downloads?.[format] ?? '';
    const want = native.stdout.toString('latin1');
    if (got !== want) {
      const g = got.split('\n');
      const w = want.split('\n');
      const i = g.findIndex((line, k) => line !== w[k]);
      assert.fail(`${what}: line ${i + 1} differs\n  wasm:   ${g[i]}\n  native: ${w[i]}`);
    }
    wrote += want.length > 0;
  }
  return { answer, wrote };
}
