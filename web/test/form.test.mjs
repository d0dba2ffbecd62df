// The form's page around the program: loading a file in every state of a run, tabs and links
// sharing one data file, the layout at every size and zoom, what a screen reader hears, and the
// page while it loads.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  enter,
  formPages,
  screenRows,
  sharedBrowser,
  waitForStatus,
  waitForText,
} from './harness.mjs';

const LIMIT = { timeout: 60_000 };
const shared = sharedBrowser();
const { profile, openIn } = formPages(shared);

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

const status = (page) => page.evaluate(() => document.getElementById('status').textContent);

test(
  'a second tab starts once the first ends with F7, without waiting for it to close',
  LIMIT,
  async (t) => {
    const context = await profile(t);
    const first = await openIn(context);
    const second = await context.newPage();
    await second.goto(shared.server.url);
    await waitForStatus(second, 'Keplo is open in another tab of this browser');
    // Not a black page: the screen itself says why, and how to go on.
    await waitForText(second, 'Keplo is open in another tab');
    assert.ok(await second.locator('#use-here').isVisible());
    await enter(first, 'f', 1, '111');
    await first.keyboard.press('F7');
    await waitForStatus(first, 'Saved and ended (F7)');
    await waitForText(second, 'f1 =   111.0 kHz');
    assert.ok(!(await second.locator('#use-here').isVisible()));
    assert.doesNotMatch(await status(second), /another tab/);
    // The first tab, started again, now waits for the second.
    await first.keyboard.press('Space');
    await waitForStatus(first, 'Keplo is open in another tab of this browser');
  },
);

test(
  '"Use Keplo here" takes the file over; the other tab stops and saves nothing',
  LIMIT,
  async (t) => {
    const context = await profile(t);
    const first = await openIn(context);
    await enter(first, 'f', 2, '222');
    await first.keyboard.press('F7');
    await waitForStatus(first, 'Saved and ended (F7)');
    await first.keyboard.press('Space');
    await waitForText(first, 'f2 =   222.0 kHz');
    await enter(first, 'c', 1, '1111'); // typed, not saved
    const second = await context.newPage();
    await second.goto(shared.server.url);
    await waitForStatus(second, 'Keplo is open in another tab of this browser');
    await second.click('#use-here');
    await waitForText(second, 'f2 =   222.0 kHz');
    assert.match((await screenRows(second))[6], /C1 = {2}1000\.0 pF/);
    await waitForStatus(first, 'Keplo was taken over by another tab');
    assert.ok(await first.locator('#use-here').isVisible());
    // Keys in the first tab reach no program that could save.
    await first.keyboard.press('F7');
    await enter(second, 'a', 1, '33');
    await second.keyboard.press('F7');
    await waitForStatus(second, 'Saved and ended (F7)');
    // The first tab takes the file back when the second lets it go, with what the second saved.
    await waitForText(first, 'A1 =    33.0 dB');
    assert.match((await screenRows(first))[6], /C1 = {2}1000\.0 pF/);
  },
);

test(
  'a link opens its calculation while another tab keeps the file, and saves nothing',
  LIMIT,
  async (t) => {
    const context = await profile(t);
    const first = await openIn(context);
    const linked = await context.newPage();
    await linked.goto(`${shared.server.url}?C1=1000&f1=500.8&A1=20&C2=2000&f2=355&A2=20`);
    await waitForText(linked, 'L  =  99.996 uH');
    assert.match(await status(linked), /another tab of this browser keeps the values/);
    await linked.keyboard.press('F7');
    await waitForStatus(linked, 'Ended (F7), but another tab of this browser keeps the values');
    assert.doesNotMatch(await status(linked), /saved and/i);
    // The first tab's file is as it was: its own F7 saves its values, not the link's.
    await first.keyboard.press('F7');
    await waitForStatus(first, 'Saved and ended (F7)');
    await first.close();
    await linked.close();
    const after = await openIn(context);
    assert.match((await screenRows(after))[7], /f1 = {2}1000\.0 kHz/);
  },
);

// The screen's font, what the page would scroll, and where the last key of the keypad lies.
const layout = (page) =>
  page.evaluate(() => {
    const last = document.querySelector('#keys button[data-key="Enter"]').getBoundingClientRect();
    return {
      font: window.keplo.term.options.fontSize,
      ratio: window.devicePixelRatio,
      scrollWidth: document.documentElement.scrollWidth,
      scrollHeight: document.documentElement.scrollHeight,
      innerWidth,
      lastKeyBottom: last.bottom + scrollY,
      lastKeyShown: last.width > 0,
    };
  });

test(
  'Help and the keypad open: the screen keeps its size and the page scrolls',
  LIMIT,
  async (t) => {
    for (const [width, height] of [
      [1280, 900],
      [1366, 768],
    ]) {
      const page = await openIn(await profile(t, { viewport: { width, height } }));
      const closed = await layout(page);
      await page.click('#help-button');
      await page.click('#keypad-button');
      const open = await layout(page);
      assert.equal(open.font, closed.font, JSON.stringify({ closed, open }));
      assert.ok(open.lastKeyShown && open.lastKeyBottom <= open.scrollHeight, JSON.stringify(open));
      assert.ok(open.scrollWidth <= open.innerWidth, JSON.stringify(open));
      // Closed again, the whole screen and its keys fit the window as before.
      await page.click('#help-button');
      await page.click('#keypad-button');
      assert.deepEqual(await layout(page), closed);
    }
  },
);

// A browser's zoom: the page's pixels grow, so the window holds fewer of them (what the zoom of
// Chromium does, given to it here through the DevTools protocol).
for (const zoom of [2, 4]) {
  test(
    `at ${zoom * 100} % zoom the screen is larger than at 100 %, and the page scrolls`,
    LIMIT,
    async (t) => {
      const context = await profile(t);
      const page = await openIn(context);
      const plain = await layout(page);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setDeviceMetricsOverride', {
        width: 1280 / zoom,
        height: 900 / zoom,
        deviceScaleFactor: zoom,
        mobile: false,
      });
      await page.waitForFunction((ratio) => window.devicePixelRatio === ratio, zoom);
      await page.waitForTimeout(100); // the resize's refit
      const zoomed = await layout(page);
      const facts = JSON.stringify({ plain, zoomed });
      assert.ok(zoomed.font * zoomed.ratio > plain.font * plain.ratio, facts);
      // The page never scrolls sideways (the screen pans in its own box); it scrolls down to the keys.
      assert.ok(zoomed.scrollWidth <= zoomed.innerWidth, facts);
      assert.ok(zoomed.lastKeyBottom <= zoomed.scrollHeight, facts);
    },
  );
}

test(
  'on a 360 x 640 phone upright the whole keypad is on screen below the form',
  LIMIT,
  async (t) => {
    for (const [width, height] of [
      [360, 640],
      [390, 844],
    ]) {
      const context = await profile(t, {
        viewport: { width, height },
        hasTouch: true,
        isMobile: true,
        deviceScaleFactor: 2,
      });
      const page = await openIn(context);
      const below = await page.evaluate(() =>
        [...document.querySelectorAll('#keys button')]
          .filter((button) => button.getBoundingClientRect().bottom > innerHeight)
          .map((button) => button.dataset.key),
      );
      assert.deepEqual(below, [], `${width} x ${height}`);
    }
  },
);

test('the screen shows where the focus is', LIMIT, async (t) => {
  const page = await openIn(await profile(t));
  const outline = () =>
    page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('screen'));
      return style.outlineStyle === 'none' ? 'none' : `${style.outlineStyle} ${style.outlineWidth}`;
    });
  assert.equal(await outline(), 'solid 2px');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await outline(), 'none');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await outline(), 'solid 2px');
});

test('a slow first visit says it is loading, and its buttons wait greyed', LIMIT, async (t) => {
  const context = await profile(t);
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await context.route('**/keplo.wasm', async (route) => {
    await held;
    await route.continue();
  });
  const page = await context.newPage();
  await page.goto(shared.server.url);
  await waitForStatus(page, 'Loading Keplo');
  const waiting = await page.evaluate(() => ({
    disabled: [...document.querySelectorAll('#keys button, #download, #load, #copy-results')].every(
      (button) => button.disabled,
    ),
    help: document.getElementById('help-button').disabled,
    busy: document.getElementById('screen').getAttribute('aria-busy'),
  }));
  assert.deepEqual(waiting, { disabled: true, help: false, busy: 'true' });
  release();
  await waitForText(page, 'Two Frequency Coil Measurement');
  await page.waitForFunction(() => !document.querySelector('#bar button:disabled'));
  assert.doesNotMatch(await status(page), /Loading/);
  await page.click('button[data-key="F1"]');
  await waitForText(page, 'Information of Keplo');
});

// The browser's answer to the request for storage kept for good, as a stand-in gives it.
for (const granted of [false, true]) {
  test(
    `F7 asks for storage kept for good (${granted ? 'granted' : 'refused'})`,
    LIMIT,
    async (t) => {
      const context = await profile(t);
      await context.addInitScript((answer) => {
        window.persistAsked = 0;
        navigator.storage.persisted = async () => false;
        navigator.storage.persist = async () => {
          window.persistAsked += 1;
          return answer;
        };
      }, granted);
      const page = await openIn(context);
      await page.keyboard.press('F7');
      await waitForStatus(page, 'Saved and ended (F7).');
      assert.equal(await page.evaluate(() => window.persistAsked), 1);
      const said = /did not agree to keep its storage for good.*Download keeps a copy/;
      if (!granted) await waitForStatus(page, 'did not agree to keep its storage');
      if (granted) assert.doesNotMatch(await status(page), said);
      else assert.match(await status(page), said);
    },
  );
}

// Every text the page gives screen readers to speak, as it was set: the calculation's line, and
// whatever the widget's own live region would still say.
async function listen(page) {
  await page.evaluate(() => {
    window.spoken = [];
    const region = document.getElementById('announce');
    new MutationObserver(() => {
      if (region.textContent) window.spoken.push(region.textContent);
    }).observe(region, { childList: true, characterData: true, subtree: true });
  });
}
const liveRegions = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('[aria-live]:not([aria-live="off"])')]
      .filter((e) => !e.closest('#workbench'))
      .map((e) => e.id || e.className),
  );

const WORKED_EXAMPLE = [
  ['c', 1, '1000'],
  ['f', 1, '500.8'],
  ['a', 1, '20'],
  ['c', 2, '2000'],
  ['f', 2, '355'],
  ['a', 2, '20'],
];

test('a screen reader hears one line per calculation, with names and units', LIMIT, async (t) => {
  const page = await openIn(await profile(t));
  await listen(page);
  for (const [letter, index, value] of WORKED_EXAMPLE) await enter(page, letter, index, value);
  await page.keyboard.press('Space');
  await waitForText(page, 'L  =  99.996 uH');
  await page.waitForFunction(() => window.spoken.length > 0);
  await page.waitForTimeout(1000); // nothing more is said
  assert.deepEqual(await page.evaluate(() => window.spoken), ['L = 99.996 uH, Co = 10.0 pF']);
  // The form's status and this line are its only live regions: the widget's is silent.
  assert.deepEqual(await liveRegions(page), ['status', 'announce']);
  // A new calculation is said anew.
  await enter(page, 'c', 1, '1500');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.spoken.length > 1);
  assert.match((await page.evaluate(() => window.spoken))[1], /^L = [\d.]+ uH, Co = -?[\d.]+ pF$/);
});

test("a link's six values are one calculation, said once", LIMIT, async (t) => {
  const context = await profile(t);
  const page = await context.newPage();
  await page.goto(`${shared.server.url}?C1=1000&f1=500.8&A1=20&C2=2000&f2=355&A2=20`);
  await page.waitForSelector('#announce', { state: 'attached' });
  await listen(page);
  await waitForText(page, 'L  =  99.996 uH');
  await page.waitForFunction(() => window.spoken.length > 0);
  await page.waitForTimeout(1000);
  assert.deepEqual(await page.evaluate(() => window.spoken), ['L = 99.996 uH, Co = 10.0 pF']);
});

test(
  'F7 says it saved at once while the browser still asks about lasting storage',
  LIMIT,
  async (t) => {
    const context = await profile(t);
    // Firefox asks its user first: the answer may never come.
    await context.addInitScript(() => {
      navigator.storage.persisted = async () => false;
      navigator.storage.persist = () => new Promise(() => {});
    });
    const page = await openIn(context);
    await page.keyboard.press('F7');
    await waitForStatus(
      page,
      'Saved and ended (F7). Press a key or click the screen to start again.',
    );
  },
);

test(
  'a phone held sideways with Help open: the screen as before, Help below it',
  LIMIT,
  async (t) => {
    const context = await profile(t, {
      viewport: { width: 844, height: 390 },
      hasTouch: true,
      isMobile: true,
    });
    const page = await openIn(context);
    const closed = await layout(page);
    await page.tap('#help-button');
    const open = await layout(page);
    const help = await page.evaluate(
      () => document.getElementById('help').getBoundingClientRect().top,
    );
    assert.equal(open.font, closed.font, JSON.stringify({ closed, open }));
    assert.ok(open.scrollWidth <= open.innerWidth, JSON.stringify(open));
    assert.ok(help >= 300, `Help starts at ${help} px`);
  },
);
