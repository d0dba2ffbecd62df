// keplo coil natively and in WebAssembly, byte for byte: coils' sweeps made by make_trace (each
// connection, inductances from 100 nH to 100 uH, noise and points varied), each fitted by the
// workbench's module under node with the options varied (a forced model, a window, --at, --dcr,
// --cal-u, a delay, another connection than the data's), every download of its answer held
// against the native command writing that format, and a failure's line and status against the
// command's.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FORMATS,
  assertSameAsNative,
  loadWorkbench,
  made,
  nativeFolder,
} from './native_differential.mjs';

// [file name, make_trace arguments].
const SWEEPS = [
  ['series1.s2p', ['coil', '--noise', '-60', '--seed', '1']],
  [
    'series2.s2p',
    [
      'coil',
      '--L',
      '100e-6',
      '--C',
      '12e-12',
      '--R0',
      '3',
      '--k',
      '1e-2',
      '--noise',
      '-50',
      '--seed',
      '2',
      '--points',
      '801',
    ],
  ],
  [
    'series3.s2p',
    [
      'coil',
      '--L',
      '2.2e-6',
      '--C',
      '1.5e-12',
      '--noise',
      '-70',
      '--seed',
      '3',
      '--from',
      '0.1',
      '--to',
      '2',
      '--points',
      '201',
    ],
  ],
  [
    'shunt1.s2p',
    [
      'coil-shunt',
      '--L',
      '100e-9',
      '--C',
      '0.5e-12',
      '--R0',
      '0.05',
      '--k',
      '1e-5',
      '--noise',
      '-60',
      '--seed',
      '4',
    ],
  ],
  ['shunt2.s2p', ['coil-shunt', '--noise', '-55', '--seed', '5']],
  ['refl1.s1p', ['coil-s11', '--L', '1e-6', '--C', '2e-12', '--noise', '-60', '--seed', '6']],
  ['refl2.s1p', ['coil-s11', '--noise', '-50', '--seed', '7', '--points', '301']],
];
// The fixture, for the series sweeps: a short of 1 nH and an open of 0.4 pF, 4.5 to 48 MHz.
const FIXTURE = [
  [
    'short.s2p',
    [
      'coil',
      '--L',
      '1e-9',
      '--C',
      '1e-15',
      '--R0',
      '0.01',
      '--k',
      '0',
      '--from',
      '3e-5',
      '--to',
      '3e-4',
      '--points',
      '101',
      '--noise',
      '-80',
      '--seed',
      '8',
    ],
  ],
  [
    'open.s2p',
    [
      'coil',
      '--L',
      '1',
      '--C',
      '0.4e-12',
      '--R0',
      '1',
      '--k',
      '0',
      '--from',
      '18',
      '--to',
      '180',
      '--points',
      '101',
      '--noise',
      '-80',
      '--seed',
      '9',
    ],
  ],
];
const OPTIONS = [
  ['--model=ferrite'],
  ['--model=wound-rp', '--at=5MHz', '--at=10MHz'],
  ['--model=chip', '--cal-u=0'],
  ['--from=8MHz', '--to=30MHz', '--dcr=0.5,0.01', '--cal-u=2'],
  ['--delay=20ps'],
];
test('keplo coil writes the same bytes natively and in WebAssembly, every connection', async () => {
  const module = await loadWorkbench();
  const files = {};
  for (const [name, args] of [...SWEEPS, ...FIXTURE]) files[name] = made(args);
  const folder = nativeFolder(files);
  // Each sweep with its defaults, two with every set of options, one with the fixture's open
  // and short taken out, and failures: a thru of a one-port file, a series sweep read as shunt
  // (no coil in it then), a fixture that is not there.
  const runs = [
    ...SWEEPS.map(([name]) => [name]),
    ...OPTIONS.flatMap((options) => [
      [...options, 'series1.s2p'],
      [...options, 'shunt2.s2p'],
    ]),
    ['--connection=shunt', 'shunt2.s2p'],
    ['--open=open.s2p', '--short=short.s2p', 'series1.s2p'],
    ['--open=open.s2p', '--short=short.s2p', '--delay=5ps', '--model=chip', 'series1.s2p'],
  ];
  const failures = [
    ['--connection=series', 'refl1.s1p'],
    ['--connection=shunt', 'series1.s2p'],
    ['--open=gone.s2p', 'series1.s2p'],
  ];
  let compared = 0;
  let failed = 0;
  for (const operands of [...runs, ...failures]) {
    const { answer, wrote } = assertSameAsNative(module, 'coil', operands, files, folder.cwd);
    failed += answer.status !== 0 && failures.includes(operands);
    compared += wrote;
  }
  folder.remove();
  assert.equal(failed, failures.length, 'each failure failed');
  assert.equal(compared, runs.length * Object.keys(FORMATS).length, 'every run wrote its report');
});
