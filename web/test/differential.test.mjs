// The same renderings natively and in WebAssembly: render_batch draws the main screen's sixteen
// values for 100,000 random measurement sets in both builds, and every line must agree.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, openSync, closeSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Each run writes into a file of its own: node may drop what a WebAssembly program writes to a
// pipe that is full (EAGAIN on a non-blocking descriptor), which a busy machine makes likely.
function run(command, args, output) {
  const fd = openSync(output, 'w');
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', fd, 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      closeSync(fd);
      if (code === 0) resolve(readFileSync(output, 'utf8'));
      else reject(new Error(`${command} ${args.join(' ')} ended with ${signal ?? code}`));
    });
  });
}
const root = new URL('../..', import.meta.url).pathname;
const NATIVE = process.env.KEPLO_NATIVE_BATCH ?? `${root}build/render_batch`;
const WASM = process.env.KEPLO_WASM_BATCH ?? `${root}build-web/render_batch.js`;
const SETS = '100000';
const SEED = '20261222';

test('100,000 random measurement sets render alike natively and in WebAssembly', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'keplo-differential-'));
  let native, wasm;
  try {
    [native, wasm] = await Promise.all([
      run(NATIVE, [SETS, SEED], join(dir, 'native.txt')),
      run(process.execPath, [WASM, SETS, SEED], join(dir, 'wasm.txt')),
    ]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const nativeLines = native.split('\n');
  const wasmLines = wasm.split('\n');
  assert.equal(nativeLines.length, Number(SETS) + 1);
  const differing = nativeLines.filter((line, i) => line !== wasmLines[i]);
  const first = nativeLines.findIndex((line, i) => line !== wasmLines[i]);
  assert.equal(
    differing.length,
    0,
    `${differing.length} sets differ; the first:\nnative ${nativeLines[first]}\nwasm   ${wasmLines[first]}`,
  );
  assert.equal(wasmLines.length, nativeLines.length);
});
