// The workbench as people use it beside the numbers: results that never stand for another table,
// what a screen reader hears as the table is typed, each type of trace with its own quantities,
// traces kept like the table, and a phone, forced colours and axe-core.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { cell, launch, openWorkbenchAt, paste, runs, settled, startServer } from './harness.mjs';

const root = new URL('../..', import.meta.url).pathname;
const KEPLO = process.env.KEPLO_NATIVE_KEPLO ?? `${root}build/keplo`;
const LIMIT = { timeout: 60_000 };

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function profile(t, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...options });
  t.after(() => context.close());
  return context;
}

const openWorkbench = (context, hash = '#workbench') =>
  openWorkbenchAt(context, `${server.url}${hash}`);

// A synthetic sweep of `type` from the build's make_trace, as a file for setInputFiles.
function sweep(name, type, ...args) {
  const run = spawnSync(join(dirname(KEPLO), 'make_trace'), [type, '--noise', '-60', ...args]);
  assert.equal(run.status, 0, run.stderr.toString());
  return { name, mimeType: 'application/octet-stream', buffer: run.stdout };
}

// The files in a folder of their own, for the native command.
async function writeSweeps(files) {
  const { mkdtempSync, writeFileSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const folder = mkdtempSync(join(tmpdir(), 'keplo-sweeps-'));
  for (const { name, buffer } of files) writeFileSync(join(folder, name), buffer);
  return folder;
}

const TABLE = 'C [pF];f [kHz];A [dB]\n1000;502,37;51,4\n2200;340,5;48\n470;720,1;50\n330;850;49\n';

test(
  'a table with an error shows no results of another table, in forced colours too',
  LIMIT,
  async (t) => {
    const page = await openWorkbench(await profile(t));
    let n = await runs(page);
    await paste(page, cell(-1, 0), TABLE);
    await settled(page, n);
    await page.waitForSelector('#wb-results .wb-coil');
    // A value half typed: keplo fit refuses the table, and the last fit goes with it.
    n = await runs(page);
    await page.fill(cell(1, 1), '340,5x');
    await settled(page, n);
    assert.match(await page.textContent('#wb-error'), /^measurements.csv:3: '340,5x'/);
    const shown = await page.evaluate(() => ({
      tables: document.querySelectorAll('#wb-results table').length,
      plots: document.querySelectorAll('#wb-results img').length,
      text: document.getElementById('wb-results').textContent,
    }));
    assert.deepEqual({ tables: shown.tables, plots: shown.plots }, { tables: 0, plots: 0 });
    assert.match(shown.text, /No results for this table/);
    // With the system's colours forced, the cell at fault is still marked, and so is its line.
    await page.emulateMedia({ forcedColors: 'active' });
    const marks = await page.evaluate(
      ([bad, good]) => ({
        bad: getComputedStyle(document.querySelector(bad)).outlineStyle,
        good: getComputedStyle(document.querySelector(good)).outlineStyle,
        sign: getComputedStyle(document.querySelector('#wb-table tr.wb-bad th'), '::after').content,
      }),
      [cell(1, 1), cell(1, 0)],
    );
    assert.deepEqual(marks, { bad: 'dashed', good: 'none', sign: '" ✖"' });
    // Corrected, the fit is back.
    n = await runs(page);
    await page.fill(cell(1, 1), '340,5');
    await settled(page, n);
    await page.waitForSelector('#wb-results .wb-coil');
  },
);

// Every text the workbench gives screen readers to speak while a value is typed key by key.
test('typing a value is heard as one short line once the fit settles', LIMIT, async (t) => {
  const page = await openWorkbench(await profile(t));
  const n = await runs(page);
  await paste(page, cell(-1, 0), TABLE);
  await settled(page, n);
  await page.waitForTimeout(1000);
  await page.evaluate(() => {
    window.spoken = [];
    const regions = [
      ...document.querySelectorAll('#workbench [aria-live], #workbench [role=alert]'),
    ];
    window.liveRegions = regions.map((e) => e.id);
    for (const region of regions) {
      new MutationObserver(() => {
        if (region.textContent) window.spoken.push(region.textContent);
      }).observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
  await page.fill(cell(3, 1), '');
  await page.click(cell(3, 1));
  await page.keyboard.type('851,2500000', { delay: 30 }); // 11 keys
  await page.waitForTimeout(1500);
  const { spoken, liveRegions } = await page.evaluate(() => ({
    spoken: window.spoken,
    liveRegions: window.liveRegions,
  }));
  assert.ok(!liveRegions.includes('wb-results'), liveRegions.join());
  const characters = spoken.reduce((sum, text) => sum + text.length, 0);
  assert.ok(characters <= 200, `${characters} characters: ${JSON.stringify(spoken)}`);
  assert.match(
    spoken.at(-1),
    /^Fit of 4 measurements: L = [\d.]+ ± [\d.]+ uH, Co = -?[\d.]+ ± [\d.]+ pF$/,
  );
});

test(
  "each type of trace shows its own quantities, named apart from the coil's",
  LIMIT,
  async (t) => {
    const page = await openWorkbench(await profile(t));
    const n = await runs(page, 'wb-t-results');
    await page.setInputFiles('#wb-t-file', [
      sweep('trap.s2p', 'trap', '--C', '1010e-12'),
      sweep('band.s2p', 'transmission'),
      sweep('port.s1p', 'reflection'),
    ]);
    await settled(page, n, 'wb-t-results');
    const tables = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('#wb-t-results table')].map((table) => [
          table.className,
          {
            headings: [...table.tHead.rows[0].cells].map((c) => c.textContent),
            rows: [...table.tBodies[0].rows].map((r) => [...r.cells].map((c) => c.textContent)),
          },
        ]),
      ),
    );
    assert.deepEqual(Object.keys(tables).sort(), ['wb-resonances', 'wb-traces']);
    assert.deepEqual(tables['wb-resonances'].headings, [
      'file',
      'type',
      'f_L/MHz',
      'Q_L',
      'Q0',
      'β (coupling)',
    ]);
    const trap = tables['wb-traces'];
    assert.ok(
      trap.headings.includes("trace's X/Ω") && trap.headings.includes("trace's Q0"),
      trap.headings.join(),
    );
    assert.deepEqual(
      trap.rows.map((r) => r[0]),
      ['trap.s2p'],
    );
    // The values are keplo trace's, as its JSON gives them.
    const want = JSON.parse(
      spawnSync(KEPLO, ['trace', '--json', 'band.s2p', 'port.s1p'], {
        cwd: await writeSweeps([
          sweep('band.s2p', 'transmission'),
          sweep('port.s1p', 'reflection'),
        ]),
      }).stdout,
    );
    const [band, port] = tables['wb-resonances'].rows;
    assert.deepEqual(
      [band[0], band[1], port[0], port[1]],
      ['band.s2p', 'transmission', 'port.s1p', 'reflection'],
    );
    for (const [row, trace] of [
      [band, want.traces[0]],
      [port, want.traces[1]],
    ]) {
      assert.equal(
        Number(row[2].split(' ± ')[0]).toPrecision(6),
        (trace.f_L_Hz.value / 1e6).toPrecision(6),
      );
      assert.equal(Math.round(Number(row[3].split(' ± ')[0])), Math.round(trace.Q_L.value));
    }
    // Without the thru's gain a transmission has no Q0: said, not left blank.
    assert.equal(band[4], 'see below');
    assert.match(
      await page.textContent('#wb-t-results .wb-warnings'),
      /band\.s2p: no Q0 nor β, since Q0 of a transmission resonance needs the thru's gain/,
    );
    assert.match(port[4], /^1500(\.\d+)? ± /);
  },
);

test(
  'upright on a 360 x 640 phone the coil table shows its units without scrolling',
  LIMIT,
  async (t) => {
    const context = await profile(t, {
      viewport: { width: 360, height: 640 },
      hasTouch: true,
      isMobile: true,
      deviceScaleFactor: 2,
    });
    const page = await openWorkbench(context);
    const n = await runs(page);
    await paste(page, cell(-1, 0), TABLE);
    await settled(page, n);
    const fit = await page.evaluate(() => {
      const table = document.querySelector('#wb-results .wb-coil');
      const box = table.parentElement.getBoundingClientRect();
      const units = [...table.tBodies[0].rows].map((r) => r.cells[2].getBoundingClientRect());
      return {
        right: Math.max(...units.map((u) => u.right)),
        boxRight: box.right,
        page: document.documentElement.scrollWidth,
        innerWidth,
      };
    });
    assert.ok(fit.right <= fit.boxRight + 0.5, JSON.stringify(fit));
    assert.ok(fit.page <= fit.innerWidth, JSON.stringify(fit));
  },
);

test('placeholders read as examples, not as values typed', LIMIT, async (t) => {
  const page = await openWorkbench(await profile(t));
  await page.setInputFiles('#wb-t-file', [sweep('trap.s2p', 'trap', '--C', '1010e-12')]);
  await page.waitForSelector('#wb-t-list tbody input');
  const fields = await page.evaluate(() =>
    [...document.querySelectorAll('#workbench input[placeholder]')].map((input) => {
      const example = getComputedStyle(input, '::placeholder');
      const value = getComputedStyle(input);
      return {
        id: input.id || input.getAttribute('aria-label'),
        text: input.placeholder,
        italic: example.fontStyle === 'italic',
        sameColour: example.color === value.color,
        fits: input.scrollWidth <= input.clientWidth,
      };
    }),
  );
  assert.ok(fields.length >= 10, JSON.stringify(fields));
  for (const field of fields) {
    assert.match(field.text, /^e\.g\. /, field.id);
    assert.deepEqual(
      { italic: field.italic, sameColour: field.sameColour },
      { italic: true, sameColour: false },
      field.id,
    );
  }
});

const AXE = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
for (const [name, viewport] of [
  ['a desktop window', { width: 1280, height: 900 }],
  ['a phone upright', { width: 360, height: 640 }],
]) {
  test(
    `axe-core finds no violation in the workbench with a fit and traces: ${name}`,
    LIMIT,
    async (t) => {
      const page = await openWorkbench(await profile(t, { viewport }));
      let n = await runs(page);
      await paste(page, cell(-1, 0), TABLE);
      await settled(page, n);
      n = await runs(page, 'wb-t-results');
      await page.setInputFiles('#wb-t-file', [
        sweep('c1010.s2p', 'trap', '--C', '1010e-12'),
        sweep('c470.s2p', 'trap', '--C', '470e-12'),
        sweep('band.s2p', 'transmission'),
      ]);
      await settled(page, n, 'wb-t-results');
      n = await runs(page, 'wb-t-results');
      await page.fill('#wb-t-list tbody tr:nth-child(1) input', '1010pF');
      await settled(page, n, 'wb-t-results');
      await page.addScriptTag({ content: AXE });
      const violations = await page.evaluate(async () =>
        (await window.axe.run(document, { resultTypes: ['violations'] })).violations.map(
          (v) =>
            `${v.id}: ${v.nodes
              .slice(0, 3)
              .map((n) => n.target.join(' '))
              .join(', ')}`,
        ),
      );
      assert.deepEqual(violations, []);
    },
  );
}

const traceNames = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#wb-t-list tbody tr')].map(
      (row) => `${row.cells[0].textContent} ${row.querySelector('input').value}`,
    ),
  );

test(
  'traces are kept like the table: there after a reload, with their capacitors',
  LIMIT,
  async (t) => {
    const context = await profile(t);
    const page = await openWorkbench(context);
    let n = await runs(page, 'wb-t-results');
    await page.setInputFiles('#wb-t-file', [
      sweep('c1010.s2p', 'trap', '--C', '1010e-12', '--seed', '1'),
      sweep('c470.s2p', 'trap', '--C', '470e-12', '--seed', '2'),
    ]);
    await settled(page, n, 'wb-t-results');
    await page.fill('#wb-t-list tbody tr:nth-child(1) input', '1010pF');
    n = await runs(page, 'wb-t-results');
    await page.fill('#wb-t-list tbody tr:nth-child(2) input', '470pF');
    await settled(page, n, 'wb-t-results');
    await page.fill('#wb-t-delay', '2ns');
    await page.waitForSelector('.wb-trace-coil .wb-coil');
    const before = await page.textContent('#wb-t-results .wb-trace-coil');
    await page.waitForFunction(() => !window.keploWorkbench.unkept());
    await page.reload();
    await page.waitForSelector('#workbench[data-ready="true"]');
    assert.deepEqual(await traceNames(page), ['c1010.s2p 1010pF', 'c470.s2p 470pF']);
    assert.equal(await page.inputValue('#wb-t-delay'), '2ns');
    await page.waitForSelector('.wb-trace-coil .wb-coil');
    assert.equal(await page.textContent('#wb-t-results .wb-trace-coil'), before);
  },
);

test(
  'a link carries a small trace, and says when the traces are too large for it',
  LIMIT,
  async (t) => {
    const context = await profile(t, { permissions: ['clipboard-read', 'clipboard-write'] });
    const page = await openWorkbench(context);
    await page.setInputFiles('#wb-t-file', [sweep('tiny.s2p', 'trap', '--points', '9')]);
    await page.waitForSelector('#wb-t-list tbody input');
    await page.fill('#wb-t-list tbody input', '1nF');
    await page.click('#wb-link');
    await page.waitForFunction(() =>
      document.getElementById('wb-status').textContent.includes('link'),
    );
    assert.doesNotMatch(await page.textContent('#wb-status'), /do not go with it/);
    const link = await page.inputValue('#wb-link-text');
    assert.ok(link.length <= 2000, `${link.length} characters`);
    const elsewhere = await openWorkbench(await profile(t), link.slice(link.indexOf('#')));
    assert.deepEqual(await traceNames(elsewhere), ['tiny.s2p 1nF']);
    // A real sweep is far too large for a link: it says so, and carries the table alone.
    await page.setInputFiles('#wb-t-file', [sweep('c1010.s2p', 'trap', '--C', '1010e-12')]);
    await page.waitForFunction(() => document.querySelectorAll('#wb-t-list tbody tr').length === 2);
    await page.click('#wb-link');
    await page.waitForFunction(() =>
      document.getElementById('wb-status').textContent.includes('do not go with it'),
    );
    assert.match(await page.textContent('#wb-status'), /The 2 traces do not go with it/);
    assert.ok(!(await page.inputValue('#wb-link-text')).includes('traces='));
  },
);
