// The page in Debian's chromium, headless: what a user sees and types, through real key events.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import {
  contextFor,
  openPage,
  screenRows,
  sharedBrowser,
  waitForStatus,
  waitForText,
} from './harness.mjs';

const shared = sharedBrowser();

// A fresh profile per test, so each starts without a data file.
async function fresh(t, options) {
  let page;
  await contextFor(t, shared, async (browser) => {
    const opened = await openPage(browser, shared.server.url, options);
    page = opened.page;
    return opened.context;
  });
  return page;
}

async function press(page, ...keys) {
  for (const key of keys) await page.keyboard.press(key);
}

// Chooses a quantity and types its value as on the desktop: letter, index, number, Enter.
async function enter(page, letter, index, value) {
  await page.keyboard.type(`${letter}${index}${value}`);
  await page.keyboard.press('Enter');
}

async function row(page, number) {
  return (await screenRows(page))[number - 1];
}

// A little more than the console's pause before a final question (browser_console.cpp).
const PAUSE_MS = 700;

const WORKED_EXAMPLE = [
  ['c', 1, '1000'],
  ['f', 1, '500.8'],
  ['a', 1, '20'],
  ['c', 2, '2000'],
  ['f', 2, '355'],
  ['a', 2, '20'],
];

test('shows the main screen with its exact colours', async (t) => {
  const page = await fresh(t);
  const rows = await screenRows(page);
  assert.match(rows[0], /░+ Two Frequency Coil Measurement {2}░+/);
  assert.match(rows[6], /C1 = {2}1000\.0 pF {15}C2 = {2}2000\.0 pF/);
  assert.match(rows[29], /< F1 > info +< F7 > exit +ZANTU/);
  // Palette entry 3 (0, 50, 40 in six bits) on entry 0 (0, 0, 40), drawn as 24-bit colours.
  // The buffer holds the text a frame before the renderer has drawn it: wait for the span.
  const colors = await (
    await page.waitForFunction(() => {
      const span = [...document.querySelectorAll('.xterm-rows span')].find((s) =>
        s.textContent.includes('Two Frequency'),
      );
      if (!span) return false;
      const style = getComputedStyle(span);
      return [style.color, style.backgroundColor];
    })
  ).jsonValue();
  assert.deepEqual(colors, ['rgb(0, 202, 162)', 'rgb(0, 0, 162)']);
  // Screen-reader mode: the rows are also text in the page's accessibility tree.
  // (xterm.js updates the tree at most once a second.)
  await page.waitForFunction(() =>
    document.querySelector('.xterm-accessibility-tree')?.textContent.includes('C1 =  1000.0 pF'),
  );
});

test('the worked example gives L and Co', async (t) => {
  const page = await fresh(t);
  for (const [letter, index, value] of WORKED_EXAMPLE) await enter(page, letter, index, value);
  await waitForText(page, 'A2 =    20.0 dB');
  await waitForText(page, 'L  =  99.996 uH');
  assert.match(await row(page, 19), /L {2}= {2}99\.996 uH/);
  assert.match(await row(page, 20), /Co = {4}10\.0 pF/);
  assert.match(await row(page, 8), /f1 = {3}500\.8 kHz {14}f2 = {3}355\.0 kHz/);
});

test('F1 shows the information pages, Space turns them, Esc returns', async (t) => {
  const page = await fresh(t);
  await press(page, 'F1');
  await waitForText(page, 'Information of Keplo  program');
  const first = await screenRows(page);
  await press(page, 'Space');
  await page.waitForFunction((before) => {
    const buffer = window.keplo.term.buffer.active;
    return buffer.getLine(1).translateToString(true) !== before;
  }, first[1]);
  assert.ok(!(await screenRows(page)).join('\n').includes('Information of Keplo'));
  await press(page, 'Escape');
  await waitForText(page, 'Two Frequency Coil Measurement');
  assert.match(await row(page, 7), /C1 = {2}1000\.0 pF/);
});

test('a line that is no number is rejected and asked again', async (t) => {
  const page = await fresh(t);
  await enter(page, 'c', 1, '12x');
  await waitForText(page, 'Redo from start');
  await page.keyboard.type('1500');
  await press(page, 'Enter');
  await waitForText(page, 'C1 =  1500.0 pF');
});

test('F1 and F7 reach Keplo, not the browser', async (t) => {
  const page = await fresh(t);
  await page.evaluate(() => {
    window.seen = [];
    window.addEventListener('keydown', (e) => window.seen.push([e.key, e.defaultPrevented]));
  });
  await press(page, 'F1');
  await waitForText(page, 'Information of Keplo');
  await press(page, 'Escape');
  await waitForText(page, 'Two Frequency Coil Measurement');
  await press(page, 'F7');
  await waitForStatus(page, 'Saved and ended (F7)');
  // (xterm.js stops Esc itself, after preventing its default.)
  const functionKeys = (await page.evaluate(() => window.seen)).filter(([key]) => key !== 'Escape');
  assert.deepEqual(functionKeys, [
    ['F1', true],
    ['F7', true],
  ]);
});

test('F7 saves in the browser: a reload shows the saved values', async (t) => {
  const page = await fresh(t);
  await enter(page, 'f', 2, '355');
  await waitForText(page, 'f2 =   355.0 kHz');
  await press(page, 'F7');
  await waitForStatus(
    page,
    'Saved and ended (F7). Press a key or click the screen to start again.',
  );
  await page.reload();
  await waitForText(page, 'Two Frequency Coil Measurement');
  assert.match(await row(page, 8), /f2 = {3}355\.0 kHz/);
});

test('the data file downloads, and a loaded one restarts Keplo with its values', async (t) => {
  const page = await fresh(t);
  await press(page, 'F7');
  await waitForStatus(page, 'Saved and ended');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'keplo1.dat');
  assert.equal(await readFile(await download.path(), 'latin1'), '1000,2000,10,20,1000,2000\r\n');

  await press(page, 'Space'); // starts again
  await waitForText(page, 'C1 =  1000.0 pF');
  // The same reader as on the desktop: blanks for commas, an exponent, one per line.
  await page.setInputFiles('#load-file', {
    name: 'bench.dat',
    mimeType: 'application/octet-stream',
    buffer: Buffer.from('500.8 355\r\n20,20\r\n1E3 2000\r\n'),
  });
  await waitForStatus(page, 'Loaded bench.dat: Keplo started afresh with it.');
  await waitForText(page, 'f1 =   500.8 kHz');
  await press(page, 'Space');
  await waitForText(page, 'L  =  99.996 uH');
});

test('the end says how Keplo ended and a key starts it again', async (t) => {
  const page = await fresh(t);
  await page.keyboard.type('c1');
  await page.keyboard.press('Control+C');
  await waitForText(page, 'Hit any key to return to system');
  // Keys typed during the moment's pause before the question are dropped, as on the desktop.
  await page.waitForTimeout(PAUSE_MS);
  await press(page, 'x');
  await waitForStatus(page, 'Ended without saving (Ctrl+C). Press a key or click the screen');
  await page.click('#screen');
  await waitForText(page, 'C1 =  1000.0 pF');
  await page.waitForFunction(() => document.getElementById('status').textContent === '');
  await press(page, 'F7');
  await waitForStatus(page, 'Saved and ended (F7)');
  await press(page, 'Enter');
  await waitForText(page, 'C1 =  1000.0 pF');
});

test('the key buttons send the keys', async (t) => {
  const page = await fresh(t);
  await page.click('button[data-key="F1"]');
  await waitForText(page, 'Information of Keplo');
  await page.click('button[data-key="Esc"]');
  await waitForText(page, 'Two Frequency Coil Measurement');
  await page.keyboard.type('a112');
  await page.click('button[data-key="Left"]');
  await page.click('button[data-key="Del"]');
  await press(page, 'Enter');
  await waitForText(page, 'A1 =     1.0 dB');
});

test('leaving with typed, unsaved values asks first', async (t) => {
  const page = await fresh(t);
  await enter(page, 'c', 1, '1234');
  await waitForText(page, 'C1 =  1234.0 pF');
  // Accepted, so the page closes as a user leaving it would: a dismissed prompt followed by the
  // context's close has taken headless chromium down with it.
  const dialog = new Promise((resolve) =>
    page.once('dialog', async (d) => {
      await d.accept();
      resolve(d.type());
    }),
  );
  await page.close({ runBeforeUnload: true });
  assert.equal(await dialog, 'beforeunload');
});

test('a failed calculation ends Keplo, and the page says so', async (t) => {
  const page = await fresh(t);
  // Without a data file the first failure already ends the run: f1 = 0 divides by zero.
  await enter(page, 'f', 1, '0');
  await waitForText(page, 'Division by zero in the calculation of');
  await page.waitForTimeout(PAUSE_MS);
  await press(page, 'Space');
  await waitForStatus(page, 'Ended by a failure, without saving. Press a key');
  await press(page, 'Space');
  await waitForText(page, 'f1 =  1000.0 kHz');
});

// The whole 80 x 30 screen inside the window at a whole font size, from a phone held sideways to
// a large monitor.
for (const [width, height] of [
  [844, 390],
  [667, 375],
  [1280, 900],
  [1920, 1080],
  [3000, 700],
]) {
  test(`the screen fits a ${width} x ${height} window whole`, async (t) => {
    const page = await fresh(t, { viewport: { width, height } });
    const fit = await page.evaluate(() => {
      const space = document.getElementById('screen').getBoundingClientRect();
      const drawn = document.querySelector('.xterm-screen').getBoundingClientRect();
      return {
        space: space.toJSON(),
        drawn: drawn.toJSON(),
        font: window.keplo.term.options.fontSize,
      };
    });
    assert.ok(Number.isInteger(fit.font));
    assert.ok(
      fit.drawn.left >= fit.space.left - 0.5 && fit.drawn.right <= fit.space.right + 0.5,
      JSON.stringify(fit),
    );
    assert.ok(
      fit.drawn.top >= fit.space.top - 0.5 && fit.drawn.bottom <= fit.space.bottom + 0.5,
      JSON.stringify(fit),
    );
    // One font size more would not fit: the screen uses the space.
    const fill = Math.max(fit.drawn.width / fit.space.width, fit.drawn.height / fit.space.height);
    assert.ok(fill > 1 - 1.5 / fit.font, JSON.stringify(fit));
  });
}
