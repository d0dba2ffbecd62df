// The form's page around the program: loading a file in every state of a run, tabs and links
// sharing one data file, the layout at every size and zoom, what a screen reader hears, and the
// page while it loads.

import { test } from 'node:test';
import { contextFor, sharedBrowser, waitForStatus, waitForText } from './harness.mjs';

const LIMIT = { timeout: 60_000 };
const shared = sharedBrowser();

async function profile(t, options = {}) {
  return contextFor(t, shared, (browser) =>
    browser.newContext({ viewport: { width: 1280, height: 900 }, ...options }),
  );
}

async function openIn(context, url = shared.server.url) {
  const page = await context.newPage();
  await page.goto(url);
  await waitForText(page, 'Two Frequency Coil Measurement');
  return page;
}

async function enter(page, letter, index, value) {
  await page.keyboard.type(`${letter}${index}${value}`);
  await page.keyboard.press('Enter');
}

const PAUSE_MS = 700; // a little more than the console's pause before a final question

// The states a run can be in when a file is loaded, each reached from the main screen.
const RUN_STATES = [
  ['the main screen', async () => {}],
  [
    'a value being typed',
    async (page) => {
      await page.keyboard.type('c112');
      await waitForText(page, 'C1 / pF');
    },
  ],
  [
    'an information page',
    async (page) => {
      await page.keyboard.press('F1');
      await waitForText(page, 'Information of Keplo');
    },
  ],
  [
    'the final message',
    async (page) => {
      await page.keyboard.type('c1');
      await page.keyboard.press('Control+C');
      await waitForText(page, 'Hit any key to return to system');
      await page.waitForTimeout(PAUSE_MS);
    },
  ],
];
const BENCH_FILE = {
  name: 'bench.dat',
  mimeType: 'application/octet-stream',
  buffer: Buffer.from('500.8,355,20,20,1000,2000\r\n'),
};
for (const [name, reach] of RUN_STATES) {
  test(`a file loaded from ${name} restarts Keplo with it, and keys work`, LIMIT, async (t) => {
    const page = await openIn(await profile(t));
    page.on('dialog', (dialog) => dialog.accept());
    await reach(page);
    // Loading is done from the page's button: the focus is no longer on the screen.
    await page.setInputFiles('#load-file', BENCH_FILE);
    await waitForStatus(page, 'Loaded bench.dat: Keplo started afresh with it.');
    await waitForText(page, 'f1 =   500.8 kHz');
    // No key of the test lands on a button: the keys go to the screen by the keyboard.
    await page.keyboard.press('Space');
    await waitForText(page, 'L  =  99.996 uH');
    await enter(page, 'c', 2, '2200');
    await waitForText(page, 'C2 =  2200.0 pF');
  });
}
