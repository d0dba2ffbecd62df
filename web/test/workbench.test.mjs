// The workbench in Debian's chromium: tables typed, pasted and dropped, keplo fit's messages at
// their cells, every download against the native `keplo fit` byte for byte, the link, the kept
// table, offline, a phone upright and the keyboard alone.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { cell, launch, openWorkbenchAt, paste, runs, settled, startServer } from './harness.mjs';

const root = new URL('../..', import.meta.url).pathname;
const KEPLO = process.env.KEPLO_NATIVE_KEPLO ?? `${root}build/keplo`;

let server;
let browser;
let dir;
before(async () => {
  server = await startServer();
  browser = await launch();
  dir = mkdtempSync(join(tmpdir(), 'keplo-workbench-'));
});
after(async () => {
  await browser?.close();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

// The native command on a file of this name and text: { status, out, err } as bytes.
function native(args, name, text) {
  writeFileSync(join(dir, name), text);
  const run = spawnSync(KEPLO, ['fit', ...args, name], { cwd: dir });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

async function profile(t, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
    ...options,
  });
  t.after(() => context.close());
  return context;
}

const openWorkbench = (context, hash = '#workbench') =>
  openWorkbenchAt(context, `${server.url}${hash}`);

// The bytes the page offers for download when `selector` is clicked: the blob its link points
// at. Chromium may drop one of a page's downloads in quick succession when the machine is busy
// (its limit on automatic downloads races the click), so the loops below read what the link
// holds; the keyboard test goes through a whole real download.
async function offered(page, selector) {
  await page.evaluate(() => {
    window.testOffered = new Promise((resolve) => {
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function offer() {
        HTMLAnchorElement.prototype.click = click;
        fetch(this.href)
          .then((r) => r.arrayBuffer())
          .then((b) => resolve({ name: this.download, bytes: [...new Uint8Array(b)] }));
      };
    });
  });
  await page.click(selector);
  const { name, bytes } = await page.evaluate(() => window.testOffered);
  assert.ok(name, `${selector}: a link without a file name`);
  return Buffer.from(bytes);
}

async function coil(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('.wb-coil tbody tr')].map((tr) => [
        tr.cells[0].textContent,
        tr.cells[1].textContent,
      ]),
    ),
  );
}

// The L and Co lines of the native text report, as "97.88 ± 0.95".
function nativeCoil(text) {
  const report = native([], 'points.csv', text).out.toString();
  return { L: /L {3}= (.*) uH/.exec(report)[1], Co: /Co {2}= (.*) pF/.exec(report)[1] };
}

const TABLE =
  'C [pF];f [kHz];A [dB]\n1000;502,37;51,4\n"2200";340,5;48\n470;720,1;50\n' + '330;850;49\n';

test("a table typed and one pasted (decimal commas, quoted cells): the command's L and Co", async (t) => {
  const page = await openWorkbench(await profile(t));
  const want = nativeCoil(TABLE);
  // Typed, a cell at a time, with the Enter and Tab a spreadsheet user would press.
  for (const [i, line] of TABLE.trim().split('\n').slice(1).entries()) {
    await page.click(cell(i, 0));
    for (const [j, value] of line.split(';').entries()) {
      if (j) await page.keyboard.press('Tab');
      await page.keyboard.type(value);
    }
  }
  await page.waitForFunction(() => document.querySelector('.wb-coil'));
  assert.deepEqual({ L: (await coil(page)).L, Co: (await coil(page)).Co }, want);

  await page.click('#wb-clear'); // asks first: dismissed, nothing is lost
  assert.equal(await page.inputValue(cell(0, 1)), '502,37');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#wb-clear');
  await page.waitForFunction(() => !document.querySelector('.wb-coil'));
  const n = await runs(page);
  await paste(page, cell(-1, 0), TABLE);
  await settled(page, n);
  assert.equal(await page.inputValue(cell(1, 0)), '"2200"');
  assert.equal(await page.inputValue(cell(0, 1)), '502,37');
  assert.deepEqual({ L: (await coil(page)).L, Co: (await coil(page)).Co }, want);
});

test("a bad cell is shown with keplo fit's message", async (t) => {
  const page = await openWorkbench(await profile(t));
  const bad = 'C;f;A\n1000;502,37;51,4\n2200;340,5;48\n470;abc;50\n';
  const n = await runs(page);
  await paste(page, cell(-1, 0), bad);
  await settled(page, n);
  const message = native([], 'measurements.csv', bad).err.toString().trim();
  assert.equal(message, "measurements.csv:4: 'abc' is not a number");
  assert.equal(await page.textContent('#wb-error'), message);
  assert.equal(await page.getAttribute(cell(2, 1), 'aria-invalid'), 'true');
  assert.equal(await page.getAttribute(cell(2, 0), 'aria-invalid'), null);
  assert.ok(await page.$('#wb-table tr[data-line="4"].wb-bad'));
  // An option's error at its field.
  await page.fill(cell(2, 1), '720,1');
  await page.fill('#wb-tol-c', '3x');
  await page.waitForFunction(() =>
    document.getElementById('wb-tol-c').getAttribute('aria-invalid'),
  );
  assert.match(await page.textContent('#wb-error'), /--tol-c: '3x' is not a tolerance/);
});

// Tables as users bring them, with the options they set; each dropped on the page and downloaded
// in every format, held against the native command on the same file.
const CASES = [
  { name: 'semicolons.csv', text: TABLE, options: {} },
  {
    name: 'comma.csv',
    text: 'C,f,A\n1000,502.37,51.4\n2200,340.5,48\n470,720.1,50\n330,850,49\n680,610.5,50.5\n',
    options: { 'tol-c': '2pF', at: '330 1.5nF', for: '455kHz' },
  },
  {
    name: 'units.txt',
    text: '# bench, 24 Dec\nC (nF)  f/MHz  A_dB\n1 0.50237 51.4\n2.2 0.3405 48\n0.47 0.7201 50\n',
    options: { 'tol-f': '0.01%', 'tol-a': '1' },
  },
  {
    name: 'own-u.tsv',
    text:
      'C [pF]\tf [kHz]\tuC [pF]\tuf [kHz]\n1000\t502,37\t5\t0,05\n' +
      '2200\t340,5\t10\t0,05\n470\t720,1\t3\t0,1\n',
    options: {},
  },
  {
    name: 'outlier.csv',
    text: 'C,f\n1000,502.37\n2200,340.5\n470,720.1\n330,850\n680,640\n1500,410\n',
    options: {},
  },
];
const FORMATS = { text: [], json: ['--json'], csv: ['--csv'] };

test('every download is what the native command writes, byte for byte', async (t) => {
  const page = await openWorkbench(await profile(t));
  for (const { name, text, options } of CASES) {
    const n = await runs(page);
    await page.setInputFiles('#wb-file', {
      name,
      mimeType: 'text/plain',
      buffer: Buffer.from(text),
    });
    await settled(page, n);
    for (const id of ['tol-c', 'tol-f', 'tol-a', 'at', 'for']) {
      const m = await runs(page);
      await page.fill(`#wb-${id}`, options[id] ?? '');
      if ((await runs(page)) === m && (options[id] ?? '') !== '') await settled(page, m);
    }
    const args = [];
    for (const id of ['tol-c', 'tol-f', 'tol-a']) {
      if (options[id]) args.push(`--${id}=${options[id]}`);
    }
    for (const id of ['at', 'for']) {
      for (const v of (options[id] ?? '').split(' ').filter(Boolean)) args.push(`--${id}=${v}`);
    }
    assert.equal(await page.textContent('#wb-error'), '', name);
    for (const [format, extra] of Object.entries({ ...FORMATS, svg: null })) {
      const want =
        format === 'svg'
          ? (native([...args, '--svg=plot.svg'], name, text), readFileSync(join(dir, 'plot.svg')))
          : native([...args, ...extra], name, text).out;
      const got = await offered(page, `#wb-get-${format}`);
      assert.ok(got.equals(want), `${name}, ${format}: the download differs from keplo fit's`);
    }
  }
});

// Synthetic traps from the native make_trace: the same coil with three capacitors.
function trap(name, farads, seed) {
  const run = spawnSync(join(dirname(KEPLO), 'make_trace'), [
    'trap',
    '--C',
    farads,
    '--noise',
    '-60',
    '--seed',
    String(seed),
  ]);
  assert.equal(run.status, 0, run.stderr.toString());
  writeFileSync(join(dir, name), run.stdout);
  return { name, mimeType: 'application/octet-stream', buffer: run.stdout };
}

// keplo trace's arithmetic is the same in both builds (numeric/exact_math.h): a download is the
// very bytes the native keplo trace writes. On a difference, the first line that differs.
function assertSameTrace(got, want, what) {
  if (got === want) return;
  const g = got.split('\n');
  const w = want.split('\n');
  const i = g.findIndex((line, k) => line !== w[k]);
  assert.fail(`${what}: line ${i + 1} differs\n  browser:     ${g[i]}\n  keplo trace: ${w[i]}`);
}

test('two and three traces with their capacitors, each download as keplo trace writes it', async (t) => {
  const page = await openWorkbench(await profile(t));
  const files = [
    trap('c1010.s2p', '1010e-12', 1),
    trap('c470.s2p', '470e-12', 2),
    trap('c2200.s2p', '2200e-12', 3),
  ];
  const caps = ['1010pF', '470pF', '2.2nF'];
  let n = await runs(page, 'wb-t-results');
  await page.setInputFiles('#wb-t-file', files.slice(0, 2));
  await settled(page, n, 'wb-t-results');
  for (const count of [2, 3]) {
    if (count === 3) {
      n = await runs(page, 'wb-t-results');
      await page.setInputFiles('#wb-t-file', [files[2]]);
      await settled(page, n, 'wb-t-results');
    }
    for (let i = 0; i < count; ++i) {
      await page.fill(`#wb-t-list tbody tr:nth-child(${i + 1}) input`, caps[i]);
    }
    await page.waitForSelector('.wb-trace-coil .wb-coil');
    const operands = files.slice(0, count).flatMap((f, i) => [`--c=${caps[i]}`, f.name]);
    const coilText = await page.textContent('.wb-trace-coil .wb-coil');
    assert.match(coilText, new RegExp(`Coil from ${count} measurements`));
    for (const [format, extra] of Object.entries({ ...FORMATS, svg: ['--svg=-'] })) {
      const want = spawnSync(KEPLO, ['trace', ...extra, ...operands], { cwd: dir }).stdout;
      assertSameTrace(
        (await offered(page, `#wb-t-get-${format}`)).toString(),
        want.toString(),
        `${count} traces, ${format}`,
      );
    }
  }
  // A trap's cable delay beside the other options reaches keplo trace as --delay; a bad one gets
  // keplo trace's own message.
  const all = files.flatMap((f, i) => [`--c=${caps[i]}`, f.name]);
  n = await runs(page, 'wb-t-results');
  await page.fill('#wb-t-delay', '2ns');
  await settled(page, n, 'wb-t-results');
  const delayed = await offered(page, '#wb-t-get-json');
  const wantDelayed = spawnSync(KEPLO, ['trace', '--delay=2ns', '--json', ...all], { cwd: dir });
  assertSameTrace(
    delayed.toString(),
    wantDelayed.stdout.toString(),
    'three traces through a 2 ns cable, json',
  );
  assert.equal(JSON.parse(wantDelayed.stdout).traces[0].delay_s, 2e-9);
  await page.fill('#wb-t-delay', '5');
  await page.waitForFunction(() => document.getElementById('wb-t-error').textContent);
  assert.equal(
    await page.textContent('#wb-t-error'),
    spawnSync(KEPLO, ['trace', '--delay=5', ...all], { cwd: dir })
      .stderr.toString()
      .trim(),
  );
  n = await runs(page, 'wb-t-results');
  await page.fill('#wb-t-delay', '');
  await settled(page, n, 'wb-t-results');
  // A capacitor keplo trace cannot read: its message, at that trace.
  await page.fill('#wb-t-list tbody tr:nth-child(2) input', '47x');
  await page.waitForFunction(() => document.getElementById('wb-t-error').textContent);
  const want = spawnSync(
    KEPLO,
    ['trace', '--c=1010pF', 'c1010.s2p', '--c=47x', 'c470.s2p', '--c=2.2nF', 'c2200.s2p'],
    { cwd: dir },
  )
    .stderr.toString()
    .trim();
  assert.equal(await page.textContent('#wb-t-error'), want);
});

// A coil's sweep from the native make_trace, written beside the native command's other files.
function coilSweep(name, args) {
  const run = spawnSync(join(dirname(KEPLO), 'make_trace'), args);
  assert.equal(run.status, 0, run.stderr.toString());
  writeFileSync(join(dir, name), run.stdout);
  return { name, mimeType: 'application/octet-stream', buffer: run.stdout };
}

test("a coil alone: its sweep dropped in, its values and plot, each download as keplo coil's", async (t) => {
  const page = await openWorkbench(await profile(t));
  const sweep = coilSweep('coil.s2p', ['coil', '--noise', '-60', '--seed', '1']);
  let n = await runs(page, 'wb-c-results');
  await page.setInputFiles('#wb-c-file', [sweep]);
  await settled(page, n, 'wb-c-results');
  assert.equal(await page.textContent('#wb-c-error'), '');
  const values = await page.textContent('#wb-c-results .wb-coil-values');
  for (const name of ['L', 'Co', 'SRF', 'u noise', 'u window', 'u calibration']) {
    assert.ok(values.includes(name), `the coil's table shows ${name}`);
  }
  // The page's figures are the JSON's, to the digits of their u.
  const json = JSON.parse(spawnSync(KEPLO, ['coil', '--json', 'coil.s2p'], { cwd: dir }).stdout);
  assert.match(values, /L10\.00 ± 0\.19µH/);
  assert.ok(Math.abs(json.L_H.value - 10e-6) < 0.05e-6);
  assert.ok(await page.$('#wb-c-results .wb-plot img'), 'the plot is drawn');
  const check = async (extra, what) => {
    for (const [format, option] of Object.entries({ ...FORMATS, svg: ['--svg=-'] })) {
      const want = spawnSync(KEPLO, ['coil', ...option, ...extra, 'coil.s2p'], { cwd: dir }).stdout;
      assertSameTrace(
        (await offered(page, `#wb-c-get-${format}`)).toString(),
        want.toString(),
        `${what}, ${format}`,
      );
    }
  };
  await check([], 'the defaults');
  // The options reach keplo coil: a model, a window, two frequencies for L_eff, Rs and Q.
  n = await runs(page, 'wb-c-results');
  await page.selectOption('#wb-c-model', 'wound-rp');
  await settled(page, n, 'wb-c-results');
  await page.fill('#wb-c-to', '30MHz');
  n = await runs(page, 'wb-c-results');
  await page.fill('#wb-c-at', '5MHz 10MHz');
  await settled(page, n, 'wb-c-results');
  assert.match(await page.textContent('#wb-c-results .wb-coil-at'), /L_eff at 10 MHz/);
  await check(['--model=wound-rp', '--to=30MHz', '--at=5MHz', '--at=10MHz'], 'with options');
  // A delay keplo coil cannot read: its own message, at its field, and nothing to download.
  await page.fill('#wb-c-delay', '5');
  await page.waitForFunction(() => document.getElementById('wb-c-error').textContent);
  assert.equal(
    await page.textContent('#wb-c-error'),
    spawnSync(KEPLO, ['coil', '--delay=5', 'coil.s2p'], { cwd: dir }).stderr.toString().trim(),
  );
  assert.equal(await page.getAttribute('#wb-c-delay', 'aria-invalid'), 'true');
  assert.ok(await page.isDisabled('#wb-c-get-json'));
  n = await runs(page, 'wb-c-results');
  await page.fill('#wb-c-delay', '');
  await settled(page, n, 'wb-c-results');
  // A one-port sweep as the fixture's open: keplo coil's message, at that sweep in the list.
  const open = coilSweep('open.s1p', ['coil-s11', '--seed', '2']);
  n = await runs(page, 'wb-c-results');
  await page.setInputFiles('#wb-c-open-file', [open]);
  await settled(page, n, 'wb-c-results');
  assert.equal(
    await page.textContent('#wb-c-error'),
    spawnSync(
      KEPLO,
      [
        'coil',
        '--model=wound-rp',
        '--to=30MHz',
        '--at=5MHz',
        '--at=10MHz',
        '--open=open.s1p',
        'coil.s2p',
      ],
      { cwd: dir },
    )
      .stderr.toString()
      .trim(),
  );
  assert.equal(await page.getAttribute('#wb-c-list tr.wb-bad', 'data-file'), 'open.s1p');
});

test('a link opens the same fit in another browser', async (t) => {
  const page = await openWorkbench(await profile(t));
  const n = await runs(page);
  await paste(page, cell(-1, 0), CASES[1].text);
  await settled(page, n);
  await page.fill('#wb-tol-c', '2pF');
  await page.fill('#wb-at', '330');
  await page.waitForFunction(() => document.querySelector('.wb-predictions'));
  await page.click('#wb-link');
  const link = await page.inputValue('#wb-link-text');
  const results = await page.textContent('#wb-results');
  const other = await (await profile(t)).newPage();
  await other.goto(link);
  await other.waitForSelector('#workbench[data-ready="true"] .wb-predictions');
  assert.equal(await other.textContent('#wb-results'), results);
  assert.equal(await other.inputValue('#wb-tol-c'), '2pF');
});

test('the table and the options are there after a reload', async (t) => {
  const context = await profile(t);
  const page = await openWorkbench(context);
  const n = await runs(page);
  await paste(page, cell(-1, 0), TABLE);
  await settled(page, n);
  await page.fill('#wb-for', '455');
  await page.waitForFunction(() => !window.keploWorkbench.unkept());
  await page.reload();
  await page.waitForSelector('#workbench[data-ready="true"] .wb-predictions');
  assert.equal(await page.inputValue(cell(1, 0)), '"2200"');
  assert.equal(await page.inputValue('#wb-for'), '455');
});

test('after one visit the workbench works offline', async (t) => {
  const context = await profile(t);
  const page = await openWorkbench(context);
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) =>
        navigator.serviceWorker.addEventListener('controllerchange', resolve),
      );
    }
  });
  await context.setOffline(true);
  await page.reload();
  await page.waitForSelector('#workbench[data-ready="true"]');
  const n = await runs(page);
  await paste(page, cell(-1, 0), TABLE);
  await settled(page, n);
  assert.deepEqual({ L: (await coil(page)).L, Co: (await coil(page)).Co }, nativeCoil(TABLE));
});

test('upright on a 360 x 640 phone the table is editable and nothing overflows', async (t) => {
  const page = await openWorkbench(
    await profile(t, {
      viewport: { width: 360, height: 640 },
      isMobile: true,
      hasTouch: true,
      deviceScaleFactor: 2,
    }),
  );
  await page.tap(cell(0, 0));
  await page.keyboard.type('1000');
  const n = await runs(page);
  await paste(page, cell(1, 0), '2200\t340,5\t48\n470\t720,1\t50\n330\t850\t49');
  await settled(page, n);
  await page.fill(cell(0, 1), '502,37');
  await page.fill(cell(0, 2), '51,4');
  await page.waitForSelector('.wb-plot img');
  await page.waitForFunction(() => document.querySelector('.wb-plot img').complete);
  const sizes = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    plot: document.querySelector('.wb-plot img').getBoundingClientRect().right,
    widest: Math.max(
      ...[...document.querySelectorAll('#workbench *')]
        .filter((e) => !e.closest('.wb-scroll') || e.classList.contains('wb-scroll'))
        .map((e) => e.getBoundingClientRect().right),
    ),
  }));
  assert.ok(sizes.page <= 360, `the page is ${sizes.page} px wide`);
  assert.ok(sizes.plot <= 360, `the plot reaches ${sizes.plot} px`);
  assert.ok(sizes.widest <= 360, `something reaches ${sizes.widest} px`);
  assert.deepEqual({ L: (await coil(page)).L, Co: (await coil(page)).Co }, nativeCoil(TABLE));
});

test('the keyboard alone reaches the workbench, fills the table and downloads', async (t) => {
  const context = await profile(t);
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() =>
    document.activeElement?.classList.contains('xterm-helper-textarea'),
  );
  // From the form's screen: Esc, then Tab through the form's buttons and round to the views' links.
  await page.keyboard.press('Escape');
  const focused = (what) =>
    page.evaluate((w) => document.activeElement?.[w] ?? document.activeElement?.dataset[w], what);
  for (let i = 0; i < 60 && (await focused('textContent')) !== 'Workbench'; ++i) {
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('Enter');
  await page.waitForSelector('#workbench[data-ready="true"]');
  for (let i = 0; i < 20 && (await focused('row')) !== '0'; ++i) {
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement.dataset.column), '0');
  const n = await runs(page);
  for (const line of ['1000\t502.37', '2200\t340.5', '470\t720.1']) {
    const [c, f] = line.split('\t');
    await page.keyboard.type(c);
    await page.keyboard.press('Tab');
    await page.keyboard.type(f);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter'); // down a line, as in a spreadsheet
  }
  await settled(page, n);
  await page.waitForSelector('.wb-coil');
  for (let i = 0; i < 40 && (await focused('id')) !== 'wb-get-json'; ++i) {
    await page.keyboard.press('Tab');
  }
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.keyboard.press('Enter'),
  ]);
  const json = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.equal(json.points.length, 3);
});
