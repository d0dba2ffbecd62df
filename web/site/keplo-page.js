// The page around Keplo: the xterm.js screen, the bridge the C++ console talks to
// (web/browser_console.cpp), the data file in IndexedDB, and the restart when the program ends.

import { Terminal } from './xterm.mjs';
import createKeplo from './keplo.js';

const COLUMNS = 80;
const ROWS = 30;
const DATA_DIR = '/keplo';
const DATA_FILE = 'keplo1.dat';
const DATA_PATH = `${DATA_DIR}/${DATA_FILE}`;
const LOAD_LIMIT = 1 << 20;  // a data file is one short line; anything larger is no data file

// The bytes xterm sends for each button, as for the key itself.
const KEY_BYTES = {
  F1: '\x1bOP', F7: '\x1b[18~', Esc: '\x1b', Ins: '\x1b[2~', Del: '\x1b[3~', Tab: '\t',
  Left: '\x1b[D', Right: '\x1b[C', Up: '\x1b[A', Down: '\x1b[B',
};

// How a run ended (main/web_main.cpp), and what the page then says.
const SAVED = 0, ENDED_UNSAVED = 1, FAILED = 2, RESTART = 3;
const ENDINGS = {
  [SAVED]: 'Saved and ended (F7).',
  [ENDED_UNSAVED]: 'Ended without saving (Ctrl+C).',
  [FAILED]: 'Ended by a failure, without saving.',
};
const AGAIN = ' Press a key or click the screen to start again.';

// Keys the page keeps from the browser while the screen has focus: every key Keplo reads that is
// not a plain character. Ctrl+W, Ctrl+T and Ctrl+N cannot be kept (see the help).
const NAMED_KEYS = new Set(['Escape', 'Tab', 'Enter', 'Backspace', 'Insert', 'Delete', 'Home',
  'End', 'PageUp', 'PageDown', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);
function isKeploKey(event) {
  if (/^F\d+$/.test(event.key) || NAMED_KEYS.has(event.key)) return true;
  return (event.ctrlKey || event.altKey) && !event.metaKey;
}

const encoder = new TextEncoder();
const status = document.getElementById('status');
const screenElement = document.getElementById('screen');

// The program's side of the page: queued key bytes, the wait it awaits, frames and beeps.
class Bridge {
  constructor(term) {
    this.term = term;
    this.queue = [];
    this.wake = null;
    this.restartRequested = false;
    this.typedSinceSave = false;  // an Enter ended a line since the run began: a value may be typed
    this.audio = null;
  }
  begin() {
    this.queue = [];
    this.restartRequested = false;
    this.typedSinceSave = false;
  }
  push(bytes) {
    for (const b of bytes) this.queue.push(b);
    this.resolve();
  }
  resolve() {
    if (this.wake) this.wake();
  }
  take(capacity) {
    return Uint8Array.from(this.queue.splice(0, capacity));
  }
  waitInput(timeoutMs) {
    if (this.queue.length > 0 || this.restartRequested) return Promise.resolve();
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
      this.audio.resume();  // a beep follows a key, which lets a page sound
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

// The font size at which the 80 x 30 cells fill the space whole: measured, not guessed, since the
// cell's proportions depend on the font the browser picked.
function fitScreen(term) {
  const space = screenElement.getBoundingClientRect();
  for (let pass = 0; pass < 4; ++pass) {
    const drawn = term.element.querySelector('.xterm-screen').getBoundingClientRect();
    if (drawn.width === 0 || drawn.height === 0) return;
    const scale = Math.min(space.width / drawn.width, space.height / drawn.height);
    let size = Math.max(4, Math.floor(term.options.fontSize * scale));
    if (size === term.options.fontSize) {
      if (scale >= 1) return;
      size -= 1;
    }
    term.options.fontSize = size;
  }
}

function syncfs(FS, populate) {
  return new Promise((resolve, reject) => {
    FS.syncfs(populate, (error) => (error ? reject(error) : resolve()));
  });
}

function readDataFile(FS) {
  try {
    return FS.readFile(DATA_PATH);
  } catch {
    return null;
  }
}

// Writes a loaded file beside the data file and renames it over, as the program's own save does.
function writeDataFile(FS, bytes) {
  const temporary = `${DATA_DIR}/.${DATA_FILE}.load`;
  FS.writeFile(temporary, bytes);
  FS.rename(temporary, DATA_PATH);
}

async function main() {
  const term = new Terminal({
    cols: COLUMNS, rows: ROWS, scrollback: 0, fontSize: 16,
    fontFamily: '"DejaVu Sans Mono", "Cascadia Mono", Consolas, Menlo, "Liberation Mono", monospace',
    lineHeight: 1, letterSpacing: 0, cursorBlink: false, cursorStyle: 'block',
    minimumContrastRatio: 1, drawBoldTextInBrightColors: false, screenReaderMode: true,
    allowProposedApi: false, theme: { background: '#000000', foreground: '#c0c0c0' },
  });
  term.open(screenElement);
  const bridge = new Bridge(term);
  // For the browser tests and the curious: the widget, and when it last drew.
  window.keplo.term = term;
  term.onRender(() => { window.keplo.lastRender = performance.now(); });
  let running = false;
  let loadedName = null;       // a file loaded from the computer, named once the program restarts
  let restartAfterEnd = null;  // resolves the wait of an ended program for its fresh start

  const refit = () => fitScreen(term);
  window.addEventListener('resize', refit);
  if (document.fonts) document.fonts.ready.then(refit);
  refit();

  term.onData((data) => {
    if (!running) {
      if (restartAfterEnd) restartAfterEnd();
      return;
    }
    bridge.push(encoder.encode(data));
  });
  term.onBinary((data) => {
    if (running) bridge.push(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff));
  });
  screenElement.addEventListener('click', () => {
    term.focus();
    if (!running && restartAfterEnd) restartAfterEnd();
  });
  // After xterm.js has read the key (its listener is on its own text area, this one on the
  // window): F1 must open no help, F7 no caret browsing, Ctrl+F no search.
  window.addEventListener('keydown', (event) => {
    if (term.textarea && document.activeElement === term.textarea && isKeploKey(event)) {
      event.preventDefault();
    }
  });

  for (const button of document.querySelectorAll('#keys button')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());  // focus stays
    button.addEventListener('click', () => {
      term.focus();
      if (running) bridge.push(encoder.encode(KEY_BYTES[button.dataset.key]));
      else if (restartAfterEnd) restartAfterEnd();
    });
  }
  const help = document.getElementById('help');
  const helpButton = document.getElementById('help-button');
  helpButton.addEventListener('click', () => {
    help.hidden = !help.hidden;
    helpButton.setAttribute('aria-expanded', String(!help.hidden));
    refit();
  });

  window.addEventListener('beforeunload', (event) => {
    if (running && bridge.typedSinceSave) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  const module = await createKeplo({ keplo: bridge });
  const { FS } = module;
  FS.mkdir(DATA_DIR);
  FS.mount(FS.filesystems.IDBFS, {}, DATA_DIR);
  let storageProblem = '';  // said after each ending while the browser keeps no storage for us
  try {
    await syncfs(FS, true);
  } catch (error) {
    storageProblem = ` The browser's storage is unavailable (${error}): values last only while the page is open.`;
  }
  FS.chdir(DATA_DIR);
  // Copies the data file to IndexedDB; a failure leaves the copy in memory and says so.
  const keep = async () => {
    try {
      await syncfs(FS, false);
    } catch (error) {
      storageProblem = ` The browser's storage refused the file (${error}): it lasts only while the page is open.`;
    }
  };

  document.getElementById('download').addEventListener('click', () => {
    const bytes = readDataFile(FS);
    if (!bytes) {
      status.textContent = `No ${DATA_FILE} yet: F7 saves the values.`;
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
      status.textContent = `${file.name} is no data file (${file.size} bytes); nothing loaded.`;
      return;
    }
    if (running && bridge.typedSinceSave &&
        !window.confirm('Values typed since the last F7 will be lost. Load the file?')) return;
    writeDataFile(FS, new Uint8Array(await file.arrayBuffer()));
    await keep();
    loadedName = file.name;
    bridge.restartRequested = true;  // the running program ends at its next wait, unsaved
    bridge.resolve();
    if (!running && restartAfterEnd) restartAfterEnd();
  });

  for (;;) {
    bridge.begin();
    running = true;
    screenElement.classList.remove('ended');
    status.textContent = loadedName ? `Loaded ${loadedName}: Keplo started afresh with it.` : '';
    loadedName = null;
    term.focus();
    const end = await module.ccall('keplo_run', 'number', [], [], { async: true });
    running = false;
    if (end === RESTART) continue;
    if (end === SAVED) await keep();
    screenElement.classList.add('ended');
    status.textContent = ENDINGS[end] + storageProblem + AGAIN;
    await new Promise((resolve) => { restartAfterEnd = resolve; });
    restartAfterEnd = null;
  }
}

window.keplo = {};
window.keplo.ready = main();
