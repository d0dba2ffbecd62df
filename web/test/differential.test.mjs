// The same renderings natively and in WebAssembly: render_batch draws the main screen's sixteen
// values for 100,000 random measurement sets in both builds, and every line must agree.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = new URL('../..', import.meta.url).pathname;
const NATIVE = process.env.KEPLO_NATIVE_BATCH ?? `${root}build/render_batch`;
const WASM = process.env.KEPLO_WASM_BATCH ?? `${root}build-web/render_batch.js`;
const SETS = '100000';
const SEED = '20261222';
const OUTPUT_LIMIT = 1 << 30;

test('100,000 random measurement sets render alike natively and in WebAssembly', async () => {
  const [native, wasm] = await Promise.all([
    run(NATIVE, [SETS, SEED], { maxBuffer: OUTPUT_LIMIT }),
    run(process.execPath, [WASM, SETS, SEED], { maxBuffer: OUTPUT_LIMIT }),
  ]);
  const nativeLines = native.stdout.split('\n');
  const wasmLines = wasm.stdout.split('\n');
  assert.equal(nativeLines.length, Number(SETS) + 1);
  const differing = nativeLines.filter((line, i) => line !== wasmLines[i]);
  const first = nativeLines.findIndex((line, i) => line !== wasmLines[i]);
  assert.equal(differing.length, 0,
    `${differing.length} sets differ; the first:\nnative ${nativeLines[first]}\nwasm   ${wasmLines[first]}`);
  assert.equal(wasmLines.length, nativeLines.length);
});
