// The core journeys in Firefox ESR, driven by puppeteer-core over WebDriver BiDi: the worked
// example and its spoken line, F7 and a reload, a file loaded while the form runs, two tabs, and
// the workbench's fit and its error. Skipped, saying why, where Firefox or its driver is missing.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './harness.mjs';

const FIREFOX = process.env.KEPLO_FIREFOX ?? '/usr/bin/firefox-esr';
const LIMIT = { timeout: 90_000 };

let server = null;
let browser = null;
let profileDir = null;
let missing = '';
before(async () => {
  if (!existsSync(FIREFOX)) {
    missing = `${FIREFOX} not found (apt-get install firefox-esr)`;
    return;
  }
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch (error) {
    missing = `puppeteer-core does not load (${error.message})`;
    return;
  }
  server = await startServer();
  profileDir = mkdtempSync(join(tmpdir(), 'keplo-firefox-'));
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: FIREFOX,
      headless: true,
      userDataDir: profileDir,
    });
  } catch (error) {
    missing = `Firefox does not start under puppeteer-core (${error.message.split('\n')[0]})`;
  }
});
after(async () => {
  await browser?.close();
  server?.close();
  if (profileDir) rmSync(profileDir, { recursive: true, force: true });
});

// Each test in a context of its own (its own storage).
async function open(t, path = '') {
  if (missing) {
    t.skip(missing);
    return null;
  }
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(`${server.url}${path}`);
  return { context, page };
}

const rows = (page) =>
  page.evaluate(() => {
    const buffer = window.keplo.term.buffer.active;
    const lines = [];
    for (let i = 0; i < 30; ++i) lines.push(buffer.getLine(i)?.translateToString(true) ?? '');
    return lines.join('\n');
  });
const waitForText = (page, text) =>
  page.waitForFunction(
    (wanted) => {
      const term = window.keplo?.term;
      if (!term) return false;
      for (let i = 0; i < 30; ++i) {
        if (term.buffer.active.getLine(i)?.translateToString(true).includes(wanted)) return true;
      }
      return false;
    },
    { timeout: 15000 },
    text,
  );
const waitForStatus = (page, text) =>
  page.waitForFunction(
    (wanted) => document.getElementById('status').textContent.includes(wanted),
    { timeout: 15000 },
    text,
  );

async function enter(page, keys) {
  await page.keyboard.type(keys);
  await page.keyboard.press('Enter');
}

const WORKED_EXAMPLE = ['c11000', 'f1500.8', 'a120', 'c22000', 'f2355', 'a220'];

test('Firefox: the worked example, its spoken line, F7 and a reload', LIMIT, async (t) => {
  const opened = await open(t);
  if (!opened) return;
  const { page } = opened;
  await waitForText(page, 'Two Frequency Coil Measurement');
  await page.focus('.xterm-helper-textarea');
  for (const keys of WORKED_EXAMPLE) await enter(page, keys);
  await page.keyboard.press(' ');
  await waitForText(page, 'L  =  99.996 uH');
  await page.waitForFunction(
    () => document.getElementById('announce').textContent === 'L = 99.996 uH, Co = 10.0 pF',
    { timeout: 5000 },
  );
  await page.keyboard.press('F7');
  await waitForStatus(page, 'Saved and ended (F7)');
  await page.reload();
  await waitForText(page, 'f1 =   500.8 kHz');
  assert.match(await rows(page), /f2 = {3}355\.0 kHz/);
});

test('Firefox: a file loaded while a value is typed restarts Keplo with it', LIMIT, async (t) => {
  const opened = await open(t);
  if (!opened) return;
  const { page } = opened;
  await waitForText(page, 'Two Frequency Coil Measurement');
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.type('c112');
  await waitForText(page, 'C1 / pF');
  // A file given to the page's file input, as a user's choice gives it.
  await page.evaluate(() => {
    const input = document.getElementById('load-file');
    const data = new DataTransfer();
    data.items.add(new File(['500.8,355,20,20,1000,2000\r\n'], 'bench.dat'));
    input.files = data.files;
    input.dispatchEvent(new Event('change'));
  });
  await waitForStatus(page, 'Loaded bench.dat: Keplo started afresh with it.');
  await waitForText(page, 'f1 =   500.8 kHz');
  await page.keyboard.press(' ');
  await waitForText(page, 'L  =  99.996 uH');
});

test('Firefox: a second tab starts when the first ends with F7', LIMIT, async (t) => {
  const opened = await open(t);
  if (!opened) return;
  const { context, page: first } = opened;
  await waitForText(first, 'Two Frequency Coil Measurement');
  const second = await context.newPage();
  await second.goto(server.url);
  await waitForStatus(second, 'Keplo is open in another tab of this browser');
  await first.bringToFront();
  await first.focus('.xterm-helper-textarea');
  await enter(first, 'f1111');
  await first.keyboard.press('F7');
  await waitForStatus(first, 'Saved and ended (F7)');
  await waitForText(second, 'f1 =   111.0 kHz');
});

test(
  'Firefox: the workbench fits a chosen table and drops the fit on an error',
  LIMIT,
  async (t) => {
    const opened = await open(t, '#workbench');
    if (!opened) return;
    const { page } = opened;
    await page.waitForSelector('#workbench[data-ready="true"]', { timeout: 15000 });
    // A measurements file chosen, as the file input gives it.
    await page.evaluate(() => {
      const input = document.getElementById('wb-file');
      const data = new DataTransfer();
      data.items.add(new File(['C;f\n1000;502,37\n2200;340,5\n470;720,1\n330;850\n'], 'bench.csv'));
      input.files = data.files;
      input.dispatchEvent(new Event('change'));
    });
    await page.waitForSelector('#wb-results .wb-coil', { timeout: 15000 });
    await page.evaluate(() => {
      const input = document.querySelector('#wb-table input[data-row="1"][data-column="1"]');
      input.value = 'abc';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.waitForFunction(() => document.getElementById('wb-error').textContent, {
      timeout: 15000,
    });
    assert.equal(await page.$('#wb-results .wb-coil'), null);
    assert.match(
      await page.$eval('#wb-results', (e) => e.textContent),
      /No results for this table/,
    );
  },
);
