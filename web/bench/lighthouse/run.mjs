// Lighthouse scores of the page as web/serve.mjs serves it (brotli), mobile and desktop, against
// Debian's chromium: a benchmark, not a test. Installs its own Lighthouse (npm ci here) when
// missing. Prints the median of RUNS runs of each, and what the page transferred.
// Usage (after make web): node web/bench/lighthouse/run.mjs [RUNS]

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
if (!existsSync(`${here}node_modules/lighthouse`)) {
  const npm = spawnSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: here, stdio: 'inherit' });
  if (npm.status !== 0) process.exit(1);
}
const { default: lighthouse } = await import('lighthouse');
const { default: desktopConfig } = await import('lighthouse/core/config/desktop-config.js');
const { launch } = await import('chrome-launcher');
const { startServer } = await import('../../serve.mjs');

const RUNS = Number(process.argv[2] ?? 3);
const SITE =
  process.env.KEPLO_SITE ?? fileURLToPath(new URL('../../../build-web/site', import.meta.url));
const CHROMIUM = process.env.KEPLO_CHROMIUM ?? '/usr/bin/chromium';
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startServer(SITE, 0, 'localhost');
// A browser of its own per run, as a first visit has it: no service worker, no cache.
async function audit(config) {
  const chrome = await launch({
    chromePath: CHROMIUM,
    chromeFlags: ['--headless=new', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  try {
    return (
      await lighthouse(
        server.url,
        { port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: CATEGORIES },
        config,
      )
    ).lhr;
  } finally {
    await chrome.kill();
  }
}

try {
  for (const [name, config] of [
    ['mobile', undefined],
    ['desktop', desktopConfig],
  ]) {
    const runs = [];
    for (let i = 0; i < RUNS; ++i) runs.push(await audit(config));
    const scores = CATEGORIES.map(
      (c) => `${c} ${median(runs.map((r) => Math.round(r.categories[c].score * 100)))}`,
    );
    const metric = (id) => runs.map((r) => r.audits[id].numericValue);
    const seconds = (ms) => (ms / 1000).toFixed(2);
    const lcps = metric('largest-contentful-paint');
    console.log(
      `${name}: ${scores.join(', ')}; FCP ${seconds(median(metric('first-contentful-paint')))} s, ` +
        `LCP ${seconds(median(lcps))} s, TBT ${median(metric('total-blocking-time')).toFixed(0)} ms, ` +
        `transferred ${(median(metric('total-byte-weight')) / 1024).toFixed(0)} KiB ` +
        `(median of ${RUNS}; LCP ${lcps.map(seconds).join(', ')} s)`,
    );
    const last = runs[runs.length - 1];
    // KEPLO_LIGHTHOUSE_DETAIL=1: what makes up the last run's figures.
    if (process.env.KEPLO_LIGHTHOUSE_DETAIL) {
      for (const id of [
        'speed-index',
        'cumulative-layout-shift',
        'largest-contentful-paint-element',
        'render-blocking-resources',
        'critical-request-chains',
      ]) {
        const items = JSON.stringify(last.audits[id].details?.items?.slice?.(0, 3) ?? '');
        console.log(`  ${id}: ${last.audits[id].displayValue ?? ''} ${items.slice(0, 600)}`);
      }
    }
    const failed = Object.values(last.audits)
      .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode === 'binary')
      .map((a) => a.id);
    if (failed.length) console.log(`  ${name} audits not passed: ${failed.join(', ')}`);
  }
} finally {
  server.close();
}
