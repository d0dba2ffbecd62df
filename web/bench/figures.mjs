// Figures of the page in headless chromium, for the record (not a test): page load to the first
// main screen, key to screen update, the size of the site's files, the CPU of an idle tab.
// Usage: node bench/figures.mjs [IDLE_SECONDS]   (after make web)

import { readdir, stat } from 'node:fs/promises';
import { gzipSync } from 'node:zlib';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SITE, launch, startServer, waitForText } from '../test/harness.mjs';

const IDLE_SECONDS = Number(process.argv[2] ?? 10);
const KEYS = 40;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function siteSize() {
  let bytes = 0;
  let gzipped = 0;
  const files = [];
  for (const name of await readdir(SITE)) {
    const size = (await stat(join(SITE, name))).size;
    const packed = gzipSync(readFileSync(join(SITE, name))).length;
    bytes += size;
    gzipped += packed;
    files.push(`${name} ${(size / 1024).toFixed(1)}`);
  }
  return { bytes, gzipped, files };
}

// Milliseconds from navigation start until the title row is drawn, polled every frame.
async function loadTime(page, url) {
  await page.goto(url, { waitUntil: 'commit' });
  const handle = await page.waitForFunction(
    () => {
      const term = window.keplo?.term;
      const line = term?.buffer.active.getLine(0)?.translateToString(true) ?? '';
      return line.includes('Two Frequency') &&
        document.querySelector('.xterm-rows')?.textContent.includes('Two Frequency')
        ? performance.now()
        : false;
    },
    null,
    { polling: 'raf', timeout: 20000 },
  );
  return handle.jsonValue();
}

// From a real key event to the frame xterm.js drew for it, for digits typed into an entry line.
async function keyLatencies(page) {
  await page.evaluate(() => {
    window.keyAt = 0;
    window.addEventListener(
      'keydown',
      () => {
        window.keyAt = performance.now();
      },
      true,
    );
  });
  await page.keyboard.type('c1');
  await waitForText(page, 'C1 / pF');
  const latencies = [];
  for (let i = 0; i < KEYS; ++i) {
    const before = await page.evaluate(() => window.keplo.lastRender ?? 0);
    await page.keyboard.press(String(i % 10));
    const drawn = await page.waitForFunction(
      (b) =>
        window.keplo.lastRender > b && window.keplo.lastRender > window.keyAt
          ? window.keplo.lastRender
          : false,
      before,
    );
    latencies.push((await drawn.jsonValue()) - (await page.evaluate(() => window.keyAt)));
  }
  await page.keyboard.press('Escape');
  await page.keyboard.press('Enter');
  return latencies;
}

async function idleCpu(page, browser) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () =>
    Object.fromEntries(
      (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]),
    );
  const system = await browser.newBrowserCDPSession();
  const renderers = async () =>
    (await system.send('SystemInfo.getProcessInfo')).processInfo
      .filter((p) => p.type === 'renderer')
      .reduce((sum, p) => sum + p.cpuTime, 0);
  await page.waitForTimeout(1000); // settle after the last key
  const before = await metric();
  const rendererBefore = await renderers();
  await page.waitForTimeout(IDLE_SECONDS * 1000);
  const after = await metric();
  const rendererAfter = await renderers();
  return {
    task: after.TaskDuration - before.TaskDuration,
    script: after.ScriptDuration - before.ScriptDuration,
    renderer: rendererAfter - rendererBefore,
  };
}

const server = await startServer();
const browser = await launch();
try {
  const loads = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    loads.push(await loadTime(page, server.url));
    await context.close();
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await loadTime(page, server.url);
  const latencies = await keyLatencies(page);
  const idle = await idleCpu(page, browser);
  const size = await siteSize();
  console.log(
    `page load to first main screen: median ${median(loads).toFixed(0)} ms ` +
      `(${loads.map((l) => l.toFixed(0)).join(', ')})`,
  );
  console.log(
    `key to screen update: median ${median(latencies).toFixed(1)} ms, ` +
      `max ${Math.max(...latencies).toFixed(1)} ms over ${KEYS} keys`,
  );
  console.log(
    `site: ${(size.bytes / 1024).toFixed(0)} KB, ${(size.gzipped / 1024).toFixed(0)} KB ` +
      `gzipped (${size.files.join(' KB, ')} KB)`,
  );
  console.log(
    `idle tab over ${IDLE_SECONDS} s: TaskDuration ${(idle.task * 1000).toFixed(1)} ms, ` +
      `ScriptDuration ${(idle.script * 1000).toFixed(1)} ms, renderer processes' CPU ` +
      `${(idle.renderer * 1000).toFixed(1)} ms`,
  );
  await context.close();
} finally {
  await browser.close();
  server.close();
}
