// The page as a web app, in Debian's chromium: storage that fails in each of its ways, two tabs,
// the keyboard alone, phones, text without key events, copy and paste, hostile files, no
// JavaScript, offline, and a link that carries values.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import {
  SITE,
  enter,
  formPages,
  screenRows,
  sharedBrowser,
  waitForStatus,
  waitForText,
} from './harness.mjs';

// A test that waits on a page that never answers fails instead of holding the suite.
const LIMIT = { timeout: 60_000 };

const shared = sharedBrowser();
const { profile, openIn } = formPages(shared);

const status = (page) => page.evaluate(() => document.getElementById('status').textContent);

// Storage that is missing, will not open, or refuses writes: the form starts all the same, the
// page says at once that values cannot be kept, and F7 never claims a save.
const STORAGE_FAULTS = [
  [
    'missing (no IndexedDB)',
    async (context) => {
      await context.addInitScript(() => {
        Object.defineProperty(window, 'indexedDB', { value: undefined });
      });
    },
    /no storage \(IndexedDB is off\)/,
  ],
  [
    'refusing to open (a newer database of the same name)',
    async (context) => {
      const page = await context.newPage();
      await page.goto(`${shared.server.url}no-such-page`);
      await page.evaluate(
        () =>
          new Promise((resolve, reject) => {
            const request = indexedDB.open('/keplo', 99);
            request.onsuccess = () => {
              request.result.close();
              resolve();
            };
            request.onerror = () => reject(request.error);
          }),
      );
      await page.close();
    },
    /storage did not open \(VersionError/,
  ],
  [
    'refusing writes (quota)',
    async (context) => {
      await context.addInitScript(() => {
        IDBObjectStore.prototype.put = function refuse() {
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        };
      });
    },
    /refuses to keep files \(QuotaExceededError/,
  ],
];
for (const [name, arrange, reason] of STORAGE_FAULTS) {
  test(
    `storage ${name}: the form runs, the page says values are not kept, F7 says no "saved"`,
    LIMIT,
    async (t) => {
      const context = await profile(t);
      await arrange(context);
      const page = await openIn(context);
      await waitForStatus(page, 'Values cannot be kept in this browser');
      assert.match(await status(page), reason);
      await enter(page, 'f', 1, '111');
      await waitForText(page, 'f1 =   111.0 kHz');
      await page.keyboard.press('F7');
      await waitForStatus(page, 'Ended (F7), but the values are not kept in this browser');
      assert.doesNotMatch(await status(page), /saved/i);
      // The values live on in the page: a fresh start shows them, and Download gives them.
      await page.keyboard.press('Space');
      await waitForText(page, 'f1 =   111.0 kHz');
    },
  );
}

// A write refused after a good start: at once (a thrown quota error) or later (the transaction
// aborted, as a full disk does it).
const LATE_REFUSALS = [
  [
    'thrown',
    () => {
      IDBObjectStore.prototype.put = function refuse() {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    },
    /refused the values \(QuotaExceededError/,
  ],
  [
    'aborted',
    () => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function abortLater(...args) {
        const request = put.apply(this, args);
        setTimeout(() => this.transaction.abort());
        return request;
      };
    },
    /refused the values \(/,
  ],
];
for (const [name, refuse, reason] of LATE_REFUSALS) {
  test(
    `storage refusing a write after a good start (${name}): F7 says the values were not kept`,
    LIMIT,
    async (t) => {
      const page = await openIn(await profile(t));
      await page.evaluate(refuse);
      await page.keyboard.press('F7');
      await waitForStatus(page, "Ended (F7), but the browser's storage refused the values");
      assert.match(await status(page), reason);
      assert.doesNotMatch(await status(page), /saved/i);
    },
  );
}

test('values saved by an earlier version of the page are read as they are', LIMIT, async (t) => {
  const context = await profile(t);
  const page = await context.newPage();
  await page.goto(`${shared.server.url}no-such-page`);
  // The record as emscripten's IDBFS kept it: database /keplo version 21, store FILE_DATA.
  await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('/keplo', 21);
        request.onupgradeneeded = () =>
          request.result
            .createObjectStore('FILE_DATA')
            .createIndex('timestamp', 'timestamp', { unique: false });
        request.onsuccess = () => {
          const transaction = request.result.transaction('FILE_DATA', 'readwrite');
          transaction.objectStore('FILE_DATA').put(
            {
              timestamp: new Date(),
              mode: 0o100666,
              contents: new TextEncoder().encode('500.8,355,20,20,1000,2000\r\n'),
            },
            '/keplo/keplo1.dat',
          );
          transaction.oncomplete = () => {
            request.result.close();
            resolve();
          };
          transaction.onerror = () => reject(transaction.error);
        };
        request.onerror = () => reject(request.error);
      }),
  );
  await page.goto(shared.server.url);
  await waitForText(page, 'f1 =   500.8 kHz');
  await page.keyboard.press('Space');
  await waitForText(page, 'L  =  99.996 uH');
});

test(
  'two tabs of one profile: the second waits for the first and starts with what it saved',
  LIMIT,
  async (t) => {
    const context = await profile(t);
    const first = await openIn(context);
    const second = await context.newPage();
    await second.goto(shared.server.url);
    await waitForStatus(second, 'Keplo is open in another tab of this browser');
    await enter(first, 'f', 1, '111');
    await first.keyboard.press('F7');
    await waitForStatus(first, 'Saved and ended (F7)');
    await first.close();
    await waitForText(second, 'f1 =   111.0 kHz');
    await enter(second, 'f', 2, '222');
    await second.keyboard.press('F7');
    await waitForStatus(second, 'Saved and ended (F7)');
    await second.close();
    const third = await openIn(context);
    await waitForText(third, 'f2 =   222.0 kHz');
    assert.match((await screenRows(third))[7], /f1 = {3}111\.0 kHz {14}f2 = {3}222\.0 kHz/);
  },
);

// Where the focus is, as a user would name it.
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (element?.classList.contains('xterm-helper-textarea')) return 'screen';
    return element?.id || element?.dataset.key || element?.tagName;
  });

test(
  'by keyboard alone: Tab stays in the screen, Esc then Tab leaves it, every button in order',
  LIMIT,
  async (t) => {
    const page = await openIn(await profile(t));
    assert.equal(await focused(page), 'screen');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'screen');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    const order = [await focused(page)];
    for (let i = 0; i < 14; ++i) {
      await page.keyboard.press('Tab');
      order.push(await focused(page));
    }
    assert.deepEqual(order.slice(0, 15), [
      'F1',
      'F7',
      'Esc',
      'Ins',
      'Del',
      'Tab',
      'Left',
      'Right',
      'Up',
      'Down',
      'download',
      'load',
      'copy-results',
      'keypad-button',
      'help-button',
    ]);
    // The buttons work from the keyboard: F1 by Enter on its button.
    await page.keyboard.press('Shift+Tab');
    await page.focus('button[data-key="F1"]');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Information of Keplo');
    // Back into the screen by Shift+Tab from the first button, where the keys reach Keplo again.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'screen');
    await page.keyboard.press('Escape');
    await waitForText(page, 'Two Frequency Coil Measurement');
    // Esc then Shift+Tab leaves the screen backwards, to the control before it.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    assert.notEqual(await focused(page), 'screen');
  },
);

// Every key the form uses, as the keypad names it.
const FORM_KEYS = [
  '0',
  '1',
  '2',
  '3',
  '4',
  '5',
  '6',
  '7',
  '8',
  '9',
  'Enter',
  'Space',
  'Backspace',
  'c',
  'f',
  'a',
  'F1',
  'F7',
  'Esc',
  'Left',
  'Right',
  'Up',
  'Down',
  '.',
  'E',
  '-',
  'Ins',
  'Del',
  'Tab',
];
const PHONES = [
  [390, 844, true],
  [360, 640, true],
  [844, 390, false],
  [640, 360, false],
];
for (const [width, height, upright] of PHONES) {
  test(
    `a ${width} x ${height} phone: every key on screen, nothing wider than the page`,
    LIMIT,
    async (t) => {
      const context = await profile(t, {
        viewport: { width, height },
        hasTouch: true,
        isMobile: true,
        deviceScaleFactor: 2,
      });
      const page = await openIn(context);
      const layout = await page.evaluate(
        ([keys, upright]) => {
          const missing = keys.filter((key) => {
            const button = document.querySelector(`#keys button[data-key="${key}"]`);
            const box = button?.getBoundingClientRect();
            const top = box && box.top + scrollY; // the page may scroll down to it, never up
            return (
              !box ||
              box.width < 24 ||
              box.height < 24 ||
              box.left < 0 ||
              box.right > innerWidth ||
              top < 0 ||
              (!upright && box.bottom > innerHeight)
            );
          });
          const texts = [...document.querySelectorAll('button, p, h1, kbd')].filter(
            (e) =>
              e.getClientRects().length > 0 &&
              getComputedStyle(e).visibility !== 'hidden' &&
              e.getBoundingClientRect().width > 1,
          );
          return {
            missing,
            scrollWidth: document.documentElement.scrollWidth,
            innerWidth,
            smallest: Math.min(...texts.map((e) => parseFloat(getComputedStyle(e).fontSize))),
            font: window.keplo.term.options.fontSize,
          };
        },
        [FORM_KEYS, upright],
      );
      assert.deepEqual(layout.missing, [], JSON.stringify(layout));
      assert.ok(layout.scrollWidth <= layout.innerWidth, JSON.stringify(layout));
      if (upright) {
        assert.ok(layout.font >= 12, JSON.stringify(layout));
        assert.ok(layout.smallest >= 12, JSON.stringify(layout));
      }
      // The form by touch alone: a value typed on the keypad, then a calculation.
      for (const key of ['F1', 'Esc', 'c', '1', '1', '5', '0', '0', 'Backspace', '0', 'Enter']) {
        await page.tap(`#keys button[data-key="${key}"]`);
      }
      await waitForText(page, 'C1 =  1500.0 pF');
    },
  );
}

test('a value asked for raises a keyboard of digits', LIMIT, async (t) => {
  const page = await openIn(await profile(t));
  const mode = () => page.evaluate(() => window.keplo.term.textarea.inputMode);
  assert.equal(await mode(), 'text');
  await page.keyboard.type('f1');
  await page.waitForFunction(() => window.keplo.term.textarea.inputMode === 'decimal');
  await page.keyboard.type('123');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.keplo.term.textarea.inputMode === 'text');
});

test('text that comes without key events (insertText) is typed, once', LIMIT, async (t) => {
  const page = await openIn(await profile(t));
  await page.keyboard.insertText('c');
  await page.keyboard.insertText('1');
  await waitForText(page, 'C1 / pF');
  await page.keyboard.insertText('1500');
  await page.keyboard.press('Enter');
  await waitForText(page, 'C1 =  1500.0 pF');
  // Real keys still type each character once.
  await enter(page, 'c', 2, '2500');
  await waitForText(page, 'C2 =  2500.0 pF');
});

test(
  'copy: the selection by Ctrl+C and Ctrl+Shift+C, the results by a button; paste types',
  LIMIT,
  async (t) => {
    const context = await profile(t, { permissions: ['clipboard-read', 'clipboard-write'] });
    const page = await openIn(context);
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await page.keyboard.type('c1'); // in an entry Ctrl+C is Keplo's break key...
    await waitForText(page, 'C1 / pF');
    await page.evaluate(() => window.keplo.term.select(0, 0, 80));
    await page.keyboard.press('Control+C'); // ...but with a selection it copies
    await page.waitForFunction(async () =>
      (await navigator.clipboard.readText()).includes('Two Frequency'),
    );
    assert.ok(!(await screenRows(page)).join('\n').includes('*Break*'));
    await page.evaluate(() => window.keplo.term.select(7, 6, 15));
    await page.keyboard.press('Control+Shift+C');
    await page.waitForFunction(
      async () => (await navigator.clipboard.readText()) === 'C1 =  1000.0 pF',
    );
    await page.evaluate(() => window.keplo.term.clearSelection());
    // Paste: the clipboard's text typed as keys, no Ctrl+V byte.
    await page.evaluate(() => navigator.clipboard.writeText('1500'));
    await page.keyboard.press('Control+V');
    await page.keyboard.press('Enter');
    await waitForText(page, 'C1 =  1500.0 pF');
    assert.ok(!(await screenRows(page)).join('\n').includes('Redo from start'));

    for (const [letter, index, value] of [
      ['f', 1, '500.8'],
      ['a', 1, '20'],
      ['c', 1, '1000'],
      ['c', 2, '2000'],
      ['f', 2, '355'],
      ['a', 2, '20'],
    ])
      await enter(page, letter, index, value);
    await waitForText(page, 'L  =  99.996 uH');
    await page.click('#copy-results');
    await waitForStatus(page, 'Copied');
    const lines = (await clipboard()).trimEnd().split('\n');
    assert.deepEqual(lines.slice(0, 2), ['C1 = 1000.0 pF', 'C2 = 2000.0 pF']);
    assert.ok(lines.includes('L = 99.996 uH') && lines.includes('Co = 10.0 pF'), lines.join('|'));
    const names = lines.map((line) => line.split(' ')[0]);
    assert.deepEqual(names, [
      'C1',
      'C2',
      'f1',
      'f2',
      'A1',
      'A2',
      'Rp1',
      'Rp2',
      'Rs1',
      'Rs2',
      'X1',
      'X2',
      'Q1',
      'Q2',
      'L',
      'Co',
    ]);
  },
);

// Bytes from a fixed-seed generator, so a failure shows the same file again.
function randomBytes(count, seed) {
  const bytes = Buffer.alloc(count);
  let state = seed >>> 0;
  for (let i = 0; i < count; ++i) {
    state = (state * 1664525 + 1013904223) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}
const HOSTILE_FILES = [
  ['4 KiB of random bytes', randomBytes(4096, 1)],
  ['exactly 1 MiB of random bytes', randomBytes(1 << 20, 2)],
  ['five numbers', Buffer.from('1,2,3,4,5\r\n')],
];
test(
  "a hostile file is refused with the reader's message, and nothing is stored",
  LIMIT,
  async (t) => {
    const page = await openIn(await profile(t, { acceptDownloads: true }));
    await enter(page, 'f', 1, '123');
    await page.keyboard.press('F7');
    await waitForStatus(page, 'Saved and ended');
    await page.keyboard.press('Space');
    await waitForText(page, 'f1 =   123.0 kHz');
    for (const [name, buffer] of HOSTILE_FILES) {
      await page.evaluate(() => {
        document.getElementById('status').textContent = '';
      });
      await page.setInputFiles('#load-file', {
        name: 'garbage.bin',
        mimeType: 'application/octet-stream',
        buffer,
      });
      await waitForStatus(page, 'garbage.bin is no Keplo data file (');
      assert.match(
        await status(page),
        /\((Type mismatch|Input past end|Overflow)[^)]* in the load of garbage\.bin\); nothing loaded\./,
        name,
      );
    }
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(await readFile(await download.path(), 'latin1'), '123,2000,10,20,1000,2000\r\n');
    assert.match((await screenRows(page))[7], /f1 = {3}123\.0 kHz/);
    await page.reload();
    await waitForText(page, 'f1 =   123.0 kHz');
  },
);

test('with JavaScript off, and opened from a file, the page says what to do', LIMIT, async (t) => {
  const off = await (await profile(t, { javaScriptEnabled: false })).newPage();
  await off.goto(shared.server.url);
  assert.match(
    await off.locator('main noscript').evaluate((e) => e.textContent),
    /turn\s+JavaScript on/,
  );
  assert.ok(await off.locator('noscript p').isVisible());
  assert.ok(!(await off.locator('#bar').isVisible())); // no dead buttons
  const local = await (await profile(t)).newPage();
  await local.goto(pathToFileURL(`${SITE}/index.html`).href);
  assert.ok(await local.locator('#opened-from-file').isVisible());
  assert.match(await local.locator('#opened-from-file').textContent(), /node web\/serve\.mjs/);
  assert.ok(!(await local.locator('#bar').isVisible()));
});

test('Esc followed at once by F7 on the pages: both keys count', LIMIT, async (t) => {
  const page = await openIn(await profile(t));
  await enter(page, 'f', 2, '321');
  await page.keyboard.press('F1');
  await waitForText(page, 'Information of Keplo');
  // Two key events in one task, as a fast hand or a keyboard macro gives them.
  await page.evaluate(() => {
    const area = window.keplo.term.textarea;
    for (const [key, code, keyCode] of [
      ['Escape', 'Escape', 27],
      ['F7', 'F7', 118],
    ]) {
      area.dispatchEvent(
        new KeyboardEvent('keydown', { key, code, keyCode, bubbles: true, cancelable: true }),
      );
    }
  });
  await waitForStatus(page, 'Saved and ended (F7)');
  await page.reload();
  await waitForText(page, 'f2 =   321.0 kHz');
});

test('after one visit the page works offline', LIMIT, async (t) => {
  const context = await profile(t);
  const page = await openIn(context);
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) =>
        navigator.serviceWorker.addEventListener('controllerchange', resolve),
      );
    }
  });
  await enter(page, 'c', 2, '2200');
  await page.keyboard.press('F7');
  await waitForStatus(page, 'Saved and ended');
  await context.setOffline(true);
  await page.reload();
  await waitForText(page, 'C2 =  2200.0 pF');
  await enter(page, 'c', 1, '1100');
  await waitForText(page, 'C1 =  1100.0 pF');
});

test('a link carries values into the form, kept only by F7', LIMIT, async (t) => {
  const context = await profile(t);
  const linked = await openIn(
    context,
    `${shared.server.url}?C1=1000&f1=500.8&A1=20&C2=2000&f2=355&A2=20`,
  );
  await waitForText(linked, 'L  =  99.996 uH');
  assert.match((await screenRows(linked))[7], /f1 = {3}500\.8 kHz {14}f2 = {3}355\.0 kHz/);
  await linked.close(); // left without F7: nothing saved
  const plain = await openIn(context);
  assert.match((await screenRows(plain))[7], /f1 = {2}1000\.0 kHz/);
  await plain.close();
  const saved = await openIn(context, `${shared.server.url}?f1=750&x=1&A2=loud`);
  await waitForStatus(saved, 'Not a value in the link: x, A2');
  await waitForText(saved, 'f1 =   750.0 kHz');
  await saved.keyboard.press('F7');
  await waitForStatus(saved, 'Saved and ended');
  await saved.close();
  const after = await openIn(context);
  await waitForText(after, 'f1 =   750.0 kHz');
});

test(
  'the page has a title, a description, icons, a manifest and a first heading',
  LIMIT,
  async (t) => {
    const page = await openIn(await profile(t));
    const facts = await page.evaluate(async () => ({
      h1: document.querySelector('h1')?.textContent,
      description: document.querySelector('meta[name="description"]')?.content,
      icon: (await fetch(document.querySelector('link[rel="icon"]').href)).ok,
      manifest: await (await fetch(document.querySelector('link[rel="manifest"]').href)).json(),
      labelledDivs: [...document.querySelectorAll('div[aria-label]:not([role])')].length,
    }));
    assert.match(facts.h1, /Keplo/);
    assert.ok(facts.description.length > 50);
    assert.ok(facts.icon);
    assert.equal(facts.manifest.short_name, 'Keplo');
    assert.ok(facts.manifest.icons.some((icon) => icon.sizes === '512x512'));
    assert.equal(facts.labelledDivs, 0);
  },
);

const AXE = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const AXE_VIEWS = [
  ['a desktop window, help open', { viewport: { width: 1280, height: 900 } }, '#help-button'],
  [
    'a phone upright',
    { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true },
    null,
  ],
  [
    'a phone sideways',
    { viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true },
    null,
  ],
];
for (const [name, options, click] of AXE_VIEWS) {
  test(`axe-core finds no violation: ${name}`, LIMIT, async (t) => {
    const page = await openIn(await profile(t, options));
    if (click) await page.click(click);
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
  });
}
