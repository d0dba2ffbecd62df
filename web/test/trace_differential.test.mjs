// keplo trace natively and in WebAssembly, byte for byte: traces of every type made by make_trace
// (noise, coupling, leakage, delay and length varied), each fitted and written in every format by
// the native command and by the workbench's module under node.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
const KEPLO = process.env.KEPLO_NATIVE_KEPLO ?? `${root}build/keplo`;
const WORKBENCH = process.env.KEPLO_WASM_WORKBENCH ?? `${root}build-web/web/workbench_node.js`;
const DIR = '/workbench';

// [file name, make_trace arguments]: three of each type, and a coil from three traps.
const TRACES = [
  ['trap1.s2p', ['trap', '--noise', '-60', '--seed', '1']],
  ['trap2.s2p', ['trap', '--C', '470e-12', '--Q', '40', '--noise', '-45', '--seed', '2',
    '--points', '1601']],
  ['trap3.s2p', ['trap', '--C', '2200e-12', '--Q', '300', '--z0', '75', '--noise', '-70',
    '--seed', '3', '--gain', '0.8', '--phase', '0.6']],
  ['notch1.s2p', ['notch', '--noise', '-50', '--seed', '4']],
  ['notch2.s2p', ['notch', '--Q', '20000', '--beta', '3', '--noise', '-60', '--seed', '5',
    '--slope', '4', '--gain', '0.7', '--phase', '-1']],
  ['notch3.s2p', ['notch', '--Q', '50', '--beta', '0.2', '--noise', '-40', '--seed', '6',
    '--bandwidths', '10']],
  ['trans1.s2p', ['transmission', '--noise', '-50', '--seed', '7']],
  ['trans2.s2p', ['transmission', '--Q', '5000', '--beta', '0.05', '--noise', '-70', '--seed', '8',
    '--slope', '-3']],
  ['trans3.s2p', ['transmission', '--f', '13.56e6', '--Q', '80', '--noise', '-45', '--seed', '9',
    '--points', '201']],
  ['refl1.s1p', ['reflection', '--noise', '-50', '--seed', '10']],
  ['refl2.s1p', ['reflection', '--Q', '3000', '--beta', '4', '--noise', '-60', '--seed', '11',
    '--phase', '2']],
  ['refl3.s1p', ['reflection', '--Q', '200', '--beta', '0.6', '--noise', '-40', '--seed', '12',
    '--slope', '6', '--bandwidths', '5']],
];
const COIL = ['--c=1010pF', 'trap1.s2p', '--c=470pF', 'trap2.s2p', '--c=2.2nF', 'trap3.s2p',
  '--at=330pF'];
const FORMATS = [[], ['--json'], ['--csv'], ['--svg=-']];

function made(args) {
  const run = spawnSync(join(dirname(KEPLO), 'make_trace'), args);
  assert.equal(run.status, 0, run.stderr.toString());
  return run.stdout;
}

test('keplo trace writes the same bytes natively and in WebAssembly, traces of every type',
  async () => {
  const createWorkbench = createRequire(import.meta.url)(WORKBENCH);
  const module = await createWorkbench();
  const cwd = spawnSync('mktemp', ['-d']).stdout.toString().trim();
  module.FS.mkdir(DIR);
  module.FS.chdir(DIR);
  for (const [name, args] of TRACES) {
    const bytes = made(args);
    module.FS.writeFile(`${DIR}/${name}`, bytes);
    spawnSync('sh', ['-c', 'cat > "$0"', join(cwd, name)], { input: bytes });
  }
  const runs = [...TRACES.map(([name]) => [name]), COIL];
  let compared = 0;
  for (const operands of runs) {
    for (const format of FORMATS) {
      const argv = ['trace', ...format, ...operands];
      const native = spawnSync(KEPLO, argv, { cwd });
      const status = module.ccall('keplo_workbench_run', 'number', ['string'], [argv.join('\n')]);
      const what = `keplo ${argv.join(' ')}`;
      assert.equal(status, native.status, `${what}: ${module.FS.readFile(`${DIR}/.stderr`,
        { encoding: 'utf8' })}`);
      assert.equal(module.FS.readFile(`${DIR}/.stderr`, { encoding: 'utf8' }),
        native.stderr.toString(), `${what}: standard error`);
      const got = module.FS.readFile(`${DIR}/.stdout`, { encoding: 'utf8' });
      const want = native.stdout.toString();
      if (got !== want) {
        const g = got.split('\n');
        const w = want.split('\n');
        const i = g.findIndex((line, k) => line !== w[k]);
        assert.fail(`${what}: line ${i + 1} differs\n  wasm:   ${g[i]}\n  native: ${w[i]}`);
      }
      compared += want.length > 0;
    }
  }
  spawnSync('rm', ['-rf', cwd]);
  assert.equal(compared, runs.length * FORMATS.length, 'every run wrote its report');
});
