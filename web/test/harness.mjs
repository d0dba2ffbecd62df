// What the browser tests share: a static server for the built site on 127.0.0.1 and Debian's
// chromium driven headless by playwright-core; the screen read from xterm.js's buffer.

import { after, before } from 'node:test';
import { startServer as startSiteServer } from '../serve.mjs';
import { chromium } from 'playwright-core';

export const SITE =
  process.env.KEPLO_SITE ?? new URL('../../build-web/site', import.meta.url).pathname;
const CHROMIUM = process.env.KEPLO_CHROMIUM ?? '/usr/bin/chromium';

// The server the README gives users (web/serve.mjs), on a port of the system's choice.
export async function startServer(root = SITE) {
  return startSiteServer(root);
}

export async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
}

// One server and one browser for a test file: started before its first test, closed after its
// last. Read `shared.server` and `shared.browser` inside the tests.
export function sharedBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launch();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
  });
  return shared;
}

// A browser context for one test, made by `open(browser)` and closed after the test. A browser
// that went away (a crash of chromium's own) is started again, so it fails only the test it
// happened in.
export async function contextFor(t, shared, open) {
  if (!shared.browser.isConnected()) shared.browser = await launch();
  const own = shared.browser;
  const context = await open(own);
  t.after(async () => {
    try {
      await context.close();
    } catch (error) {
      if (own.isConnected()) throw error; // only a browser that is gone has nothing to close
    }
  });
  return context;
}

// What the form's tests build on sharedBrowser: `profile(t, options)`, a fresh profile for one
// test (contextFor) with a window that fits the 80 x 30 screen, and `openIn(context, url)`, the
// form opened in it and ready (the shared server's page by default).
export function formPages(shared) {
  const profile = (t, options = {}) =>
    contextFor(t, shared, (browser) =>
      browser.newContext({ viewport: { width: 1280, height: 900 }, ...options }),
    );
  const openIn = async (context, url = shared.server.url) => {
    const page = await context.newPage();
    await page.goto(url);
    await waitForText(page, 'Two Frequency Coil Measurement');
    return page;
  };
  return { profile, openIn };
}

// One field of the form typed in (its letter and index, then the value) and entered.
export async function enter(page, letter, index, value) {
  await page.keyboard.type(`${letter}${index}${value}`);
  await page.keyboard.press('Enter');
}

// What the workbench's tests share: the workbench opened at `url` (the server's, with its hash)
// and ready, a cell of its table, the fits a results element has counted and a wait for the
// next, and text pasted into an element as the clipboard gives it.
export async function openWorkbenchAt(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#workbench[data-ready="true"]');
  return page;
}

export const cell = (row, column) => `#wb-table input[data-row="${row}"][data-column="${column}"]`;

export const runs = (page, id = 'wb-results') =>
  page.evaluate((i) => Number(document.getElementById(i).dataset.runs ?? 0), id);

// Waits until the results element `id` has counted more than `before` fits.
export async function settled(page, before, id = 'wb-results') {
  await page.waitForFunction(
    ([n, i]) => Number(document.getElementById(i).dataset.runs) > n,
    [before, id],
  );
}

export async function paste(page, selector, text) {
  await page.focus(selector);
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.activeElement.dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
    );
  }, text);
}

// A fresh profile (its own IndexedDB) with a window that fits the 80 x 30 screen comfortably.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
    ...options,
  });
  const page = await context.newPage();
  await page.goto(url);
  await waitForText(page, 'Two Frequency Coil Measurement');
  return { context, page };
}

// The 30 rows as xterm.js holds them.
export async function screenRows(page) {
  return page.evaluate(() => {
    const buffer = window.keplo.term.buffer.active;
    const rows = [];
    for (let i = 0; i < 30; ++i) rows.push(buffer.getLine(i)?.translateToString(true) ?? '');
    return rows;
  });
}

export async function waitForText(page, text, timeout = 10000) {
  await page.waitForFunction(
    (wanted) => {
      const term = window.keplo?.term;
      if (!term) return false;
      const buffer = term.buffer.active;
      for (let i = 0; i < 30; ++i) {
        if (buffer.getLine(i)?.translateToString(true).includes(wanted)) return true;
      }
      return false;
    },
    text,
    { timeout },
  );
}

export async function waitForStatus(page, text, timeout = 10000) {
  await page.waitForFunction(
    (wanted) => document.getElementById('status').textContent.includes(wanted),
    text,
    { timeout },
  );
}

// Types text with real key events into the focused screen, then a named key if given.
export async function type(page, text) {
  await page.keyboard.type(text, { delay: 5 });
}
