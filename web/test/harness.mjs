// What the browser tests share: a static server for the built site on 127.0.0.1 and Debian's
// chromium driven headless by playwright-core; the screen read from xterm.js's buffer.

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

export const SITE = process.env.KEPLO_SITE ?? new URL('../../build-web/site', import.meta.url).pathname;
const CHROMIUM = process.env.KEPLO_CHROMIUM ?? '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png',
};

// Serves the site's files and nothing else; the port is the system's choice.
export async function startServer(root = SITE) {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

export async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
}

// A fresh profile (its own IndexedDB) with a window that fits the 80 x 30 screen comfortably.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 },
    acceptDownloads: true, ...options });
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
  await page.waitForFunction((wanted) => {
    const term = window.keplo?.term;
    if (!term) return false;
    const buffer = term.buffer.active;
    for (let i = 0; i < 30; ++i) {
      if (buffer.getLine(i)?.translateToString(true).includes(wanted)) return true;
    }
    return false;
  }, text, { timeout });
}

export async function waitForStatus(page, text, timeout = 10000) {
  await page.waitForFunction((wanted) =>
    document.getElementById('status').textContent.includes(wanted), text, { timeout });
}

// Types text with real key events into the focused screen, then a named key if given.
export async function type(page, text) {
  await page.keyboard.type(text, { delay: 5 });
}
