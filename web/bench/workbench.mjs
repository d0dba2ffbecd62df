// Figures of the workbench in headless chromium, for the record (not a test): load to interactive,
// what a first visit transfers, a 1,000-point fit and a 10,001-point trace in the page.
// Usage: node bench/workbench.mjs   (after make build and make web; KEPLO_NATIVE_KEPLO names the
// native keplo, whose make_trace beside it draws the trace)

import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { launch, startServer } from '../test/harness.mjs';

const root = new URL('../..', import.meta.url).pathname;
const KEPLO = process.env.KEPLO_NATIVE_KEPLO ?? `${root}build/keplo`;
const RUNS = 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (values) =>
  `median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`;

// 1,000 notches of a 100 uH coil with 12 pF across it, C from 100 pF to 10 nF, with a little
// deterministic scatter: a table as a long sweep of a capacitor bank would give.
function table(points) {
  const lines = ['C [pF];f [kHz]'];
  for (let i = 0; i < points; ++i) {
    const c = 100 * 100 ** (i / (points - 1));
    const f = 1 / (2 * Math.PI * Math.sqrt(100e-6 * (c + 12) * 1e-12)) / 1e3;
    lines.push(`${c.toFixed(3)};${(f * (1 + 1e-4 * Math.sin(i * 7.3))).toFixed(4)}`);
  }
  return `${lines.join('\n')}\n`;
}

async function openWorkbench(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  let transferred = 0;
  cdp.on('Network.loadingFinished', (event) => {
    transferred += event.encodedDataLength;
  });
  await page.goto(`${url}#workbench`, { waitUntil: 'commit' });
  const ready = await page.waitForFunction(
    () => (document.querySelector('#workbench[data-ready="true"]') ? performance.now() : false),
    null,
    { polling: 'raf', timeout: 30000 },
  );
  const loaded = await ready.jsonValue();
  await page.waitForLoadState('networkidle');
  return { context, page, loaded, transferred: () => transferred };
}

// From the paste to the frame that shows the results.
async function timedFit(page, text) {
  return page.evaluate(async (t) => {
    const results = document.getElementById('wb-results');
    const before = Number(results.dataset.runs);
    const input = document.querySelector('#wb-table input[data-row="-1"][data-column="0"]');
    input.focus();
    const data = new DataTransfer();
    data.setData('text/plain', t);
    const start = performance.now();
    input.dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
    );
    while (Number(results.dataset.runs) === before) await new Promise(requestAnimationFrame);
    await new Promise(requestAnimationFrame);
    const shown = performance.now() - start;
    const points = results.querySelectorAll('.wb-points tbody tr').length;
    const run0 = performance.now();
    window.keploWorkbench.analyse(['fit', 'measurements.csv']);
    return { shown, command: performance.now() - run0, points };
  }, text);
}

async function timedTrace(page, file) {
  const before = await page.evaluate(() =>
    Number(document.getElementById('wb-t-results').dataset.runs ?? 0),
  );
  const start = Date.now();
  await page.setInputFiles('#wb-t-file', file);
  await page.waitForFunction(
    (b) => Number(document.getElementById('wb-t-results').dataset.runs) > b,
    before,
    { polling: 'raf' },
  );
  const shown = Date.now() - start;
  const command = await page.evaluate((name) => {
    const t0 = performance.now();
    const run = window.keploWorkbench.analyse(['trace', name]);
    return { ms: performance.now() - t0, status: run.status };
  }, file.name);
  return { shown, command: command.ms, status: command.status };
}

const trace = spawnSync(join(dirname(KEPLO), 'make_trace'), [
  'trap',
  '--points',
  '10001',
  '--noise',
  '-60',
]);
if (trace.status !== 0) throw new Error(`make_trace: ${trace.stderr}`);
const server = await startServer();
const browser = await launch();
try {
  const loads = [];
  let transferred = 0;
  for (let i = 0; i < RUNS; ++i) {
    const opened = await openWorkbench(browser, server.url);
    loads.push(opened.loaded);
    transferred = opened.transferred();
    await opened.context.close();
  }
  const { context, page } = await openWorkbench(browser, server.url);
  const fits = [];
  const commands = [];
  for (let i = 0; i < RUNS; ++i) {
    const fit = await timedFit(page, table(1000 + (i % 2))); // a new table each time
    if (fit.points < 1000) throw new Error(`the fit showed ${fit.points} points`);
    fits.push(fit.shown);
    commands.push(fit.command);
  }
  const traces = [];
  const traceCommands = [];
  for (let i = 0; i < RUNS; ++i) {
    const run = await timedTrace(page, {
      name: `sweep${i}.s2p`,
      mimeType: 'text/plain',
      buffer: trace.stdout,
    });
    if (run.status !== 0) throw new Error('the trace was not fitted');
    traces.push(run.shown);
    traceCommands.push(run.command);
    await page.click('#wb-t-clear');
  }
  console.log(`workbench load to interactive (#workbench, fresh profile): ${ms(loads)}`);
  console.log(
    `first visit transfers ${(transferred / 1024).toFixed(0)} KB ` +
      '(compressed, as web/serve.mjs sends it)',
  );
  console.log(
    `1,000-point fit, paste to results drawn: ${ms(fits)}; ` +
      `keplo fit --json alone ${ms(commands)}`,
  );
  console.log(
    `10,001-point trace (${(trace.stdout.length / 1024).toFixed(0)} KB .s2p), ` +
      'file chosen to results ' +
      `drawn: ${ms(traces)}; keplo trace --json alone ${ms(traceCommands)}`,
  );
  await context.close();
} finally {
  await browser.close();
  server.close();
}
