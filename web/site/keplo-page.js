// The page around Keplo: the xterm.js screen, the bridge the C++ console talks to
// (web/browser_console.cpp), the data file kept in the browser's storage, one tab at a time, and
// the restart when the program ends.

import { Terminal } from './xterm.mjs';
import createKeplo from './keplo.js';
import { holdLock, openStorage } from './keplo-storage.mjs';
import { copyText, wireKeyboard, wireKeypad } from './keplo-keys.mjs';

const COLUMNS = 80;
const ROWS = 30;
const DATA_DIR = '/keplo';
const DATA_FILE = 'keplo1.dat';
const DATA_PATH = `${DATA_DIR}/${DATA_FILE}`;
const CHECK_PATH = '/check';
const LOAD_LIMIT = 1 << 20; // a data file is one short line; anything larger is no data file
const EVENT_LIMIT = 4096; // the most bytes the console takes at once (browser_console.cpp)
const PORTRAIT_MIN_FONT = 12; // below this a held phone is unreadable: the screen pans instead
const MIN_FONT = 6; // the smallest the screen is drawn at elsewhere: the page scrolls instead
const LOCK = 'keplo1.dat'; // held by the one tab that keeps the values

// How a run ended (main/web_main.cpp), and what the page then says.
const SAVED = 0,
  ENDED_UNSAVED = 1,
  FAILED = 2,
  RESTART = 3;
const ENDINGS = {
  [ENDED_UNSAVED]: 'Ended without saving (Ctrl+C).',
  [FAILED]: 'Ended by a failure, without saving.',
};
const AGAIN = ' Press a key or click the screen to start again.';

// A link's values, typed into the form as its keys would be: letter, index, the value, Enter.
const LINK_FIELDS = { c1: 'c1', c2: 'c2', f1: 'f1', f2: 'f2', a1: 'a1', a2: 'a2' };
const PLAIN_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?$/;

const encoder = new TextEncoder();
const status = document.getElementById('status');
const screenElement = document.getElementById('screen');
const say = (text) => {
  status.textContent = text;
};

// The program's side of the page: key events queued whole, the wait the program awaits, frames
// and beeps, and what the form does beyond the screen: a number asked for, the values and results
// shown (web/browser_console.cpp).
class Bridge {
  constructor(term) {
    this.term = term;
    this.events = [];
    this.wake = null;
    this.restartRequested = false;
    this.typedSinceSave = false; // an Enter ended a line since the run began: a value may be typed
    this.audio = null;
    this.resultLines = []; // "C1 = 1000.0 pF" a line, while the results are on the screen
  }
  begin() {
    this.events = [];
    this.restartRequested = false;
    this.typedSinceSave = false;
    this.resultLines = [];
    this.asking(false);
  }
  // While the form asks for a value ("C1 / pF : "), a phone's keyboard of digits is the one to
  // raise.
  asking(number) {
    const mode = number ? 'decimal' : 'text';
    if (this.term.textarea && this.term.textarea.inputMode !== mode) {
      this.term.textarea.inputMode = mode;
    }
  }
  results(text) {
    this.resultLines = text ? text.slice(0, -1).split('\n') : [];
    this.onResults(this.resultLines);
  }
  onResults() {}
  // One key event's bytes; a longer text (a paste) in pieces the console takes whole.
  push(bytes) {
    for (let at = 0; at < bytes.length; at += EVENT_LIMIT)
      this.events.push(bytes.slice(at, at + EVENT_LIMIT));
    this.resolve();
  }
  pushText(text) {
    for (let at = 0; at < text.length; at += EVENT_LIMIT / 4) {
      this.events.push(encoder.encode(text.slice(at, at + EVENT_LIMIT / 4)));
    }
    this.resolve();
  }
  resolve() {
    if (this.wake) this.wake();
  }
  take(capacity) {
    const event = this.events.shift();
    if (!event) return new Uint8Array(0);
    if (event.length > capacity) this.events.unshift(event.subarray(capacity));
    return event.subarray(0, capacity);
  }
  waitInput(timeoutMs) {
    if (this.events.length > 0 || this.restartRequested) return Promise.resolve();
    return new Promise((resolve) => {
      let timer = null;
      this.wake = () => {
        if (timer !== null) clearTimeout(timer);
        this.wake = null;
        resolve();
      };
      if (timeoutMs >= 0) timer = setTimeout(this.wake, timeoutMs);
    });
  }
  write(bytes) {
    this.term.write(bytes);
  }
  typed() {
    this.typedSinceSave = true;
  }
  // A short, quiet tone, and a flash of the screen's edge for whoever has the sound off.
  beep() {
    screenElement.classList.add('flash');
    setTimeout(() => screenElement.classList.remove('flash'), 120);
    try {
      this.audio ??= new AudioContext();
      this.audio.resume(); // a beep follows a key, which lets a page sound
      const tone = this.audio.createOscillator();
      const gain = this.audio.createGain();
      tone.frequency.value = 880;
      gain.gain.value = 0.05;
      tone.connect(gain).connect(this.audio.destination);
      tone.start();
      tone.stop(this.audio.currentTime + 0.08);
    } catch {
      // No sound here; the flash remains.
    }
  }
}

// A phone held upright: the screen is drawn at a readable size and pans sideways in its box.
const portrait = () => window.matchMedia('(orientation: portrait) and (max-width: 760px)').matches;

// How far the page is zoomed in: the window's pixels to the page's, and the device's pixels to the
// page's against those at load. Both sides of the window count, so a side panel is no zoom.
const LOAD_PIXEL_RATIO = window.devicePixelRatio || 1;
function zoomFactor() {
  const window_ = Math.min(
    window.outerWidth / window.innerWidth,
    window.outerHeight / window.innerHeight,
  );
  const pixels = (window.devicePixelRatio || 1) / LOAD_PIXEL_RATIO;
  const zoom = Math.max(Number.isFinite(window_) ? window_ : 1, pixels);
  return zoom >= 1.2 ? zoom : 1;
}

// The font size at which the 80 x 30 cells fill the space whole: measured, not guessed, since the
// cell's proportions depend on the font the browser picked. Upright on a phone only the width
// counts, and never below PORTRAIT_MIN_FONT. Elsewhere the space is the window's without Help and
// the keypad, so opening them never shrinks the screen: the page scrolls instead, as it does when
// the screen would be smaller than MIN_FONT or the page is zoomed (which then makes it larger,
// as zoom does any text: the font before the zoom, or the zoomed fit).
let unzoomedFont = null;
function fitScreen(term) {
  const root = document.documentElement;
  const upright = portrait();
  const help = document.getElementById('help');
  const keypad = document.body.classList.contains('keypad');
  const helpHidden = help.hidden;
  if (!upright) {
    root.classList.remove('scrolls');
    document.body.classList.remove('keypad');
    help.hidden = true;
  }
  const space = screenElement.getBoundingClientRect();
  help.hidden = helpHidden;
  document.body.classList.toggle('keypad', keypad);
  let fit = term.options.fontSize;
  for (let pass = 0; pass < 4; ++pass) {
    const drawn = term.element.querySelector('.xterm-screen').getBoundingClientRect();
    if (drawn.width === 0 || drawn.height === 0) return;
    const scale = upright
      ? space.width / drawn.width
      : Math.min(space.width / drawn.width, space.height / drawn.height);
    let size = Math.max(upright ? PORTRAIT_MIN_FONT : 1, Math.floor(term.options.fontSize * scale));
    fit = size;
    if (size === term.options.fontSize) {
      if (scale >= 1 || (size === PORTRAIT_MIN_FONT && upright)) break;
      size -= 1;
      fit = size;
    }
    term.options.fontSize = size;
  }
  if (upright) return;
  const zoom = zoomFactor();
  if (zoom === 1) unzoomedFont = fit;
  const floor = zoom === 1 ? MIN_FONT : Math.max(unzoomedFont ?? 0, Math.round(zoom * fit));
  const size = Math.max(fit, floor);
  if (size !== term.options.fontSize) term.options.fontSize = size;
  root.classList.toggle('scrolls', size > fit || !helpHidden || keypad);
}

// The one tab of this browser that keeps the values, so two tabs never overwrite each other's file:
// a tab holds the Web Lock LOCK while Keplo runs in it, and lets it go when the run ends. A tab
// that finds it held waits for it, or takes it over when asked (the other tab's run then ends).
// Without Web Locks (a page not served securely) nothing is known of other tabs.
class FileClaim {
  constructor() {
    this.handle = null;
    this.onLost = () => {};
  }
  get held() {
    return this.handle !== null || !navigator.locks;
  }
  // Resolves to whether the lock was free and is now this tab's.
  async tryTake() {
    if (this.held) return true;
    return this.adopt(await holdLock(LOCK, { ifAvailable: true }));
  }
  // Resolves once the lock is this tab's: when the tab holding it lets it go, or at once when
  // `takeOver` (a promise) resolves first, from that tab.
  async wait(takeOver) {
    if (this.held) return;
    const waiting = new AbortController();
    let granted = null;
    // Aborted (null) once the file is taken over instead: then only the take-over answers.
    const free = holdLock(LOCK, { signal: waiting.signal }).then(
      (handle) => (granted = handle) ?? new Promise(() => {}),
    );
    const handle = await Promise.race([
      free,
      takeOver.then(() => {
        if (granted) return granted;
        waiting.abort();
        return holdLock(LOCK, { steal: true });
      }),
    ]);
    this.adopt(handle);
  }
  adopt(handle) {
    if (!handle) return false;
    this.handle = handle;
    handle.lost.then(() => {
      if (this.handle !== handle) return;
      this.handle = null;
      this.onLost();
    });
    return true;
  }
  release() {
    this.handle?.release();
    this.handle = null;
  }
}

function readDataFile(FS) {
  try {
    return FS.readFile(DATA_PATH);
  } catch {
    return null;
  }
}

// Writes a file beside the data file and renames it over, as the program's own save does.
function writeDataFile(FS, bytes) {
  const temporary = `${DATA_DIR}/.${DATA_FILE}.load`;
  FS.writeFile(temporary, bytes);
  FS.rename(temporary, DATA_PATH);
}

// The keys that type a link's values (?C1=1000&f1=500.8), and the names it held that are no value.
function linkKeys(search) {
  let keys = '';
  const refused = [];
  for (const [name, value] of new URLSearchParams(search)) {
    const field = LINK_FIELDS[name.toLowerCase()];
    if (field && PLAIN_NUMBER.test(value.trim())) keys += `${field}${value.trim()}\r`;
    else refused.push(name);
  }
  return { keys, refused };
}

function createTerminal() {
  return new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    scrollback: 0,
    fontSize: 16,
    fontFamily:
      '"DejaVu Sans Mono", "Cascadia Mono", Consolas, Menlo, "Liberation Mono", monospace',
    lineHeight: 1,
    letterSpacing: 0,
    cursorBlink: false,
    cursorStyle: 'block',
    minimumContrastRatio: 1,
    drawBoldTextInBrightColors: false,
    screenReaderMode: true,
    allowProposedApi: false,
    theme: { background: '#000000', foreground: '#c0c0c0' },
  });
}

// What a screen reader hears of a calculation: one polite line, "L = 99.996 uH, Co = 10.0 pF",
// once the results have stood still for SETTLE_MS (values typed in a row, a link's six, are one
// calculation), and not again for the same results. The widget's own live region, which spoke
// every character drawn (the digits that changed, without names or units), is silenced; the
// screen's rows stay readable in its accessibility tree.
const SETTLE_MS = 600;
function announceResults(term, bridge) {
  term.element.querySelector('.live-region')?.setAttribute('aria-live', 'off');
  const region = document.getElementById('announce');
  let timer = null;
  let spoken = '';
  bridge.onResults = (lines) => {
    clearTimeout(timer);
    const line = lines.filter((l) => /^(L|Co) = /.test(l)).join(', ');
    if (!line) {
      spoken = ''; // the results left the screen: the next calculation is news again
      return;
    }
    timer = setTimeout(() => {
      if (line === spoken) return;
      spoken = line;
      region.textContent = line;
    }, SETTLE_MS);
  };
}

// Resolves once the style sheet applies (or failed to come: the screen is drawn all the same).
function loadStyle(href) {
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  const loaded = new Promise((resolve) => {
    link.onload = resolve;
    link.onerror = resolve;
  });
  document.head.append(link);
  return loaded;
}

async function main() {
  await loadStyle('xterm.css'); // the widget measures its cells with it
  const term = createTerminal();
  term.open(screenElement);
  const bridge = new Bridge(term);
  announceResults(term, bridge);
  // For the browser tests and the curious: the widget, and when it last drew.
  window.keplo.term = term;
  term.onRender(() => {
    window.keplo.lastRender = performance.now();
  });
  let running = false;
  let loadedName = null; // a file loaded from the device, named once the program restarts
  let restartAfterEnd = null; // resolves the wait of an ended program for its fresh start
  const press = (bytes) => {
    term.focus();
    if (running) bridge.push(encoder.encode(bytes));
    else if (restartAfterEnd) restartAfterEnd();
  };

  const refit = () => fitScreen(term);
  window.addEventListener('resize', refit);
  // The keys' bar grows and shrinks with the status line (loading, a run's end): the screen is
  // fitted again to the space it leaves.
  if (window.ResizeObserver) new ResizeObserver(refit).observe(document.getElementById('bar'));
  if (document.fonts) document.fonts.ready.then(refit);
  refit();

  term.onData((data) => {
    if (!running) {
      if (restartAfterEnd) restartAfterEnd();
      return;
    }
    bridge.pushText(data);
  });
  term.onBinary((data) => {
    if (running) bridge.push(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff));
  });
  screenElement.addEventListener('click', () => {
    term.focus();
    if (!running && restartAfterEnd) restartAfterEnd();
  });
  wireKeyboard(term, (text) => (running ? bridge.pushText(text) : restartAfterEnd?.()), say);
  wireKeypad(document.querySelectorAll('#keys button'), press);
  wirePageButtons(bridge, refit);

  window.addEventListener('beforeunload', (event) => {
    if (running && bridge.typedSinceSave) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  // The program and the storage, side by side.
  const started = createKeplo({ keplo: bridge });
  const opened = openStorage();
  const module = await started;
  // Keeps the site for offline use; not from a file, nor where the browser offers none.
  if (location.protocol.startsWith('http'))
    navigator.serviceWorker?.register('sw.js').catch(() => {});
  const { FS } = module;
  FS.mkdir(DATA_DIR);
  FS.chdir(DATA_DIR);
  const { store, problem } = await opened;
  let notice = problem
    ? ` Values cannot be kept in this browser: ${problem}. They last while ` +
      'the page is open; Download keeps them in a file.'
    : '';
  // Without storage there is nothing to share with another tab, nor to wait for.
  const claim = store
    ? new FileClaim()
    : { held: true, tryTake: async () => true, wait: async () => {}, release: () => {} };
  const NOT_HELD =
    'another tab of this browser keeps the values, so this tab saves nothing; ' +
    'Download keeps them in a file';
  // The stored values as the program's data file, read afresh each time this tab takes the file
  // (another tab may have saved since).
  const readStored = async () => {
    if (!store) return;
    try {
      const bytes = await store.read();
      if (bytes) FS.writeFile(DATA_PATH, bytes);
    } catch (error) {
      notice = ` The stored values could not be read (${error}).`;
    }
  };
  // Keeps the data file in the storage; resolves to '' once it is there, or to why it is not.
  const keep = async () => {
    const bytes = readDataFile(FS);
    if (!bytes) return '';
    if (!store) return `the values are not kept in this browser (${problem}); Download keeps them`;
    if (!claim.held) return NOT_HELD;
    try {
      await store.write(bytes);
      return '';
    } catch (error) {
      return (
        `the browser's storage refused the values (${error.message}): they last only ` +
        'while the page is open; Download keeps them'
      );
    }
  };
  // Another tab took the file over: the run here ends at its next wait, saving nothing.
  let takenOver = false;
  claim.onLost = () => {
    takenOver = true;
    bridge.restartRequested = true;
    bridge.resolve();
  };

  wireFiles(FS, say, {
    check: checkDataFile,
    load: async (name, bytes) => {
      // An ended run has let the file go: it is taken again, unless another tab has it.
      if (!(await claim.tryTake())) {
        say(`${name} was not loaded: ${NOT_HELD}.`);
        return;
      }
      if (
        running &&
        bridge.typedSinceSave &&
        !window.confirm('Values typed since the last F7 will be lost. Load the file?')
      )
        return;
      writeDataFile(FS, bytes);
      const refused = await keep();
      loadedName = refused ? `${name} (${refused})` : name;
      bridge.restartRequested = true; // the running program ends at its next wait, unsaved
      bridge.resolve();
      if (!running && restartAfterEnd) restartAfterEnd();
    },
  });

  // Waits for the file held by another tab, saying so on the screen and offering to take it.
  const useHere = document.getElementById('use-here');
  const waitForFile = async (why) => {
    screenElement.classList.add('ended');
    term.write(
      '\x1b[2J\x1b[H\r\n  Keplo is open in another tab of this browser, which keeps the ' +
        'values.\r\n\r\n  It starts here as soon as that tab ends (F7) or is closed, with the ' +
        'values saved there,\r\n  or at once with "Use Keplo here" below (that tab then stops, ' +
        'saving nothing).',
    );
    say(
      `${why}Keplo is open in another tab of this browser, which keeps the values. It starts ` +
        'here as soon as that tab ends (F7) or is closed, with the values that tab saved.',
    );
    useHere.hidden = false;
    await claim.wait(
      new Promise((resolve) => {
        useHere.onclick = resolve;
      }),
    );
    useHere.hidden = true;
    useHere.onclick = null;
  };

  // Loaded: the buttons the page greyed while the program came (index.html) work from now on.
  for (const button of document.querySelectorAll('#bar button:disabled')) button.disabled = false;
  screenElement.removeAttribute('aria-busy');
  if (status.textContent.startsWith('Loading')) say('');

  const link = linkKeys(location.search);
  for (let first = true; ; first = false) {
    // A link's values are shown whoever keeps the file; any other run waits for it.
    const guest = first && link.keys !== '' && !(await claim.tryTake());
    if (!guest && !(await claim.tryTake())) {
      await waitForFile(
        takenOver
          ? 'Keplo was taken over by another tab; nothing typed here ' + 'since F7 was saved. '
          : '',
      );
    }
    if (!guest) await readStored();
    takenOver = false;
    bridge.begin();
    running = true;
    screenElement.classList.remove('ended');
    if (loadedName) say(`Loaded ${loadedName}: Keplo started afresh with it.`);
    else if (first && link.refused.length)
      say(`Not a value in the link: ${link.refused.join(', ')}.${notice}`);
    else if (guest) say(`The link's values, calculated; ${NOT_HELD}.${notice}`);
    else say(notice.trim());
    loadedName = null;
    term.focus();
    if (first && link.keys) bridge.pushText(link.keys);
    const end = await module.ccall('keplo_run', 'number', [], [], { async: true });
    running = false;
    if (end === RESTART) continue;
    screenElement.classList.add('ended');
    let ending = ENDINGS[end] + notice;
    let saved = false;
    if (end === SAVED) {
      const refused = await keep();
      saved = !refused;
      ending = refused ? `Ended (F7), but ${refused}.` : 'Saved and ended (F7).';
    }
    // Ended: the file is free for another tab until a key starts Keplo here again.
    claim.release();
    say(ending + AGAIN);
    // The browser's answer to the request for lasting storage follows when it comes (Firefox
    // asks its user first), unless the line has changed meanwhile.
    if (saved) {
      askToKeep().then((note) => {
        if (note && status.textContent === ending + AGAIN) say(ending + AGAIN + note);
      });
    }
    await new Promise((resolve) => {
      restartAfterEnd = resolve;
    });
    restartAfterEnd = null;
  }
}

// Asks the browser, once, to keep the page's storage for good: otherwise it may clear it when the
// device runs short of space. Resolves to '' when it will, or to what the user should know.
let keepAnswer = null;
function askToKeep() {
  keepAnswer ??= (async () => {
    const storage = navigator.storage;
    if (!storage?.persist) return '';
    try {
      if ((await storage.persisted()) || (await storage.persist())) return '';
    } catch {
      // Answered as a refusal.
    }
    return (
      ' The browser did not agree to keep its storage for good: it may clear the values ' +
      'when space runs short, so Download keeps a copy.'
    );
  })();
  return keepAnswer;
}

// The program's own reader of data files, in an instance of its own: the running program sleeps
// inside an await (Asyncify), and a call into that same instance then would not let it wake.
// Resolves to why a start of Keplo would refuse the file, in the reader's words, or ''.
let checker = null;
const checkAnswer = {
  message: '',
  checked(message) {
    this.message = message;
  },
};
async function checkDataFile(name, bytes) {
  checker ??= createKeplo({ keplo: checkAnswer });
  const module = await checker;
  checkAnswer.message = '';
  // In a directory of its own, so that the reader's message names the file.
  module.FS.mkdir(CHECK_PATH);
  module.FS.writeFile(`${CHECK_PATH}/${name}`, bytes);
  module.FS.chdir(CHECK_PATH);
  try {
    module.ccall('keplo_check_data_file', null, ['string'], [name]);
  } finally {
    module.FS.chdir('/');
    module.FS.unlink(`${CHECK_PATH}/${name}`);
    module.FS.rmdir(CHECK_PATH);
  }
  return checkAnswer.message;
}

// Download and Load: the file as the desktop program reads it, and a file checked by the
// program's own reader before it replaces the data file.
function wireFiles(FS, tell, { check, load }) {
  document.getElementById('download').addEventListener('click', () => {
    const bytes = readDataFile(FS);
    if (!bytes) {
      tell(`No ${DATA_FILE} yet: F7 saves the values.`);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = DATA_FILE;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });
  const fileInput = document.getElementById('load-file');
  document.getElementById('load').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', async () => {
    const file = fileInput.files[0];
    fileInput.value = '';
    if (!file) return;
    if (file.size > LOAD_LIMIT) {
      tell(`${file.name} is no data file (${file.size} bytes); nothing loaded.`);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const refusal = await check(file.name.replace(/[/\0]/g, '_') || 'unnamed', bytes);
    if (refusal) {
      tell(`${file.name} is no Keplo data file (${refusal}); nothing loaded.`);
      return;
    }
    await load(file.name, bytes);
  });
}

function wirePageButtons(bridge, refit) {
  const help = document.getElementById('help');
  const helpButton = document.getElementById('help-button');
  helpButton.addEventListener('click', () => {
    help.hidden = !help.hidden;
    helpButton.setAttribute('aria-expanded', String(!help.hidden));
    refit();
  });
  const keypadButton = document.getElementById('keypad-button');
  keypadButton.addEventListener('click', () => {
    const on = document.body.classList.toggle('keypad');
    keypadButton.setAttribute('aria-pressed', String(on));
    refit();
  });
  document.getElementById('copy-results').addEventListener('click', async () => {
    const lines = bridge.resultLines;
    if (lines.length === 0) {
      say('No results on the screen yet: Space calculates them.');
      return;
    }
    const copied = await copyText(`${lines.join('\n')}\n`);
    say(
      copied
        ? 'Copied the measured values, L, Co and the other results.'
        : 'The browser refused to copy.',
    );
  });
}

window.keplo = {};
window.keplo.ready = main();
