// keplo trace natively and in WebAssembly, byte for byte: traces of every type made by make_trace
// (noise, coupling, leakage, delay and length varied) and scalar sweeps, each fitted by the
// workbench's module under node, every download of its answer held against the native command
// writing that format, and a failure's line and status against the command's.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FORMATS,
  assertSameAsNative,
  loadWorkbench,
  made,
  nativeFolder,
} from './native_differential.mjs';

// [file name, make_trace arguments]: three of each type, and a coil from three traps.
const TRACES = [
  ['trap1.s2p', ['trap', '--noise', '-60', '--seed', '1']],
  [
    'trap2.s2p',
    ['trap', '--C', '470e-12', '--Q', '40', '--noise', '-45', '--seed', '2', '--points', '1601'],
  ],
  [
    'trap3.s2p',
    [
      'trap',
      '--C',
      '2200e-12',
      '--Q',
      '300',
      '--z0',
      '75',
      '--noise',
      '-70',
      '--seed',
      '3',
      '--gain',
      '0.8',
      '--phase',
      '0.6',
    ],
  ],
  ['notch1.s2p', ['notch', '--noise', '-50', '--seed', '4']],
  [
    'notch2.s2p',
    [
      'notch',
      '--Q',
      '20000',
      '--beta',
      '3',
      '--noise',
      '-60',
      '--seed',
      '5',
      '--slope',
      '4',
      '--gain',
      '0.7',
      '--phase',
      '-1',
    ],
  ],
  [
    'notch3.s2p',
    ['notch', '--Q', '50', '--beta', '0.2', '--noise', '-40', '--seed', '6', '--bandwidths', '10'],
  ],
  ['trans1.s2p', ['transmission', '--noise', '-50', '--seed', '7']],
  [
    'trans2.s2p',
    [
      'transmission',
      '--Q',
      '5000',
      '--beta',
      '0.05',
      '--noise',
      '-70',
      '--seed',
      '8',
      '--slope',
      '-3',
    ],
  ],
  [
    'trans3.s2p',
    [
      'transmission',
      '--f',
      '13.56e6',
      '--Q',
      '80',
      '--noise',
      '-45',
      '--seed',
      '9',
      '--points',
      '201',
    ],
  ],
  ['refl1.s1p', ['reflection', '--noise', '-50', '--seed', '10']],
  [
    'refl2.s1p',
    ['reflection', '--Q', '3000', '--beta', '4', '--noise', '-60', '--seed', '11', '--phase', '2'],
  ],
  [
    'refl3.s1p',
    [
      'reflection',
      '--Q',
      '200',
      '--beta',
      '0.6',
      '--noise',
      '-40',
      '--seed',
      '12',
      '--slope',
      '6',
      '--bandwidths',
      '5',
    ],
  ],
];
// Scalar sweeps (|S21| in dB or dBm), written here: a trap of 1 uH with 1 nF and Q0 100 over
// +-50 % in a power meter's CSV, the same in a semicolon table with decimal commas, and a peak
// whose leakage makes it asymmetric. The noise from a fixed linear congruential sequence.
function scalarTables() {
  let state = 12345;
  const noise = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return (state / 2147483648 - 0.5) * 0.2;
  };
  const f0 = 1 / (2 * Math.PI * Math.sqrt(1e-6 * 1e-9));
  const Rp = 100 * Math.sqrt(1e-6 / 1e-9);
  let meter = 'Frequency (Hz),Power (dBm)\r\n';
  let semicolons = 'Model;SA\nFrequency [MHz];S21 [dB]\n';
  let peak = '# a peak\nf_GHz S21_dB\n';
  for (let i = 0; i < 301; i++) {
    const f = f0 * (0.5 + i / 300);
    const t = f / f0 - f0 / f;
    // |2 Z0 / (2 Z0 + Rp / (1 + j 100 t))|
    const re = 100 + Rp / (1 + 1e4 * t * t),
      im = (-Rp * 100 * t) / (1 + 1e4 * t * t);
    const dB = 20 * Math.log10(100 / Math.hypot(re, im)) + noise();
    meter += `${Math.round(f)},${(dB - 10).toFixed(3)}\r\n`;
    semicolons += `${(f / 1e6).toFixed(6).replace('.', ',')};${dB.toFixed(3).replace('.', ',')}\n`;
    const g = 2e9 * (1 - 3e-4 + (6e-4 * i) / 300),
      x = 5000 * 2 * (g / 2e9 - 1);
    const pr = 0.02 * Math.cos(1) + 0.4 / (1 + x * x);
    const pi = 0.02 * Math.sin(1) - (0.4 * x) / (1 + x * x);
    const level = 20 * Math.log10(Math.hypot(pr, pi)) + noise();
    peak += `${(g / 1e9).toFixed(9)} ${level.toFixed(3)}\n`;
  }
  return [
    ['meter.csv', meter],
    ['analyser.csv', semicolons],
    ['peak.txt', peak],
  ];
}
const SCALAR_RUNS = [
  ['--thru-level=-10dBm', 'meter.csv'],
  ['analyser.csv'],
  ['peak.txt'],
  ['--thru-gain=0.9', 'peak.txt'],
  ['--type=notch', 'analyser.csv'],
];
const COIL = [
  '--c=1010pF',
  'trap1.s2p',
  '--c=470pF',
  'trap2.s2p',
  '--c=2.2nF',
  'trap3.s2p',
  '--at=330pF',
];
test('keplo trace writes the same bytes natively and in WebAssembly, traces of every type', async () => {
  const module = await loadWorkbench();
  const files = {};
  for (const [name, args] of TRACES) files[name] = made(args);
  for (const [name, text] of scalarTables()) files[name] = Buffer.from(text, 'latin1');
  const folder = nativeFolder(files);
  // A failure too: a capacitor on a trace that is fitted as a notch.
  const runs = [
    ...TRACES.map(([name]) => [name]),
    COIL,
    ...SCALAR_RUNS,
    ['--type=notch', '--c=1nF', 'notch1.s2p'],
  ];
  let compared = 0;
  for (const operands of runs) {
    compared += assertSameAsNative(module, 'trace', operands, files, folder.cwd).wrote;
  }
  folder.remove();
  assert.equal(
    compared,
    (runs.length - 1) * Object.keys(FORMATS).length,
    'every run wrote its report',
  );
});
