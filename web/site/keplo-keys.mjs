// How keys reach Keplo from the page: the keypad's buttons, the keyboard (with a way out of the
// screen by Esc then Tab), text that arrives without key events, copy and paste.

// The bytes xterm sends for each key, so a button acts as the key itself.
const KEY_BYTES = {
  F1: '\x1bOP',
  F7: '\x1b[18~',
  Esc: '\x1b',
  Ins: '\x1b[2~',
  Del: '\x1b[3~',
  Tab: '\t',
  Left: '\x1b[D',
  Right: '\x1b[C',
  Up: '\x1b[A',
  Down: '\x1b[B',
  Space: ' ',
  Backspace: '\x7f',
  Enter: '\r',
};
export function keyBytes(name) {
  return KEY_BYTES[name] ?? name;
}

// Keys the page keeps from the browser while the screen has focus: every key Keplo reads that is
// not a plain character. Ctrl+W, Ctrl+T and Ctrl+N cannot be kept (see the help).
const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta']);
const NAMED_KEYS = new Set([
  'Escape',
  'Tab',
  'Enter',
  'Backspace',
  'Insert',
  'Delete',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'ArrowLeft',
  'ArrowRight',
  'ArrowUp',
  'ArrowDown',
]);
function isKeploKey(event) {
  if (/^F\d+$/.test(event.key) || NAMED_KEYS.has(event.key)) return true;
  return (event.ctrlKey || event.altKey) && !event.metaKey;
}

const onlyCtrl = (e) => e.ctrlKey && !e.altKey && !e.metaKey;

// Copies text to the clipboard; resolves to whether it got there.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // An older browser, or no permission: the selection-based command still works in a click.
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    const done = document.execCommand('copy');
    area.remove();
    return done;
  }
}

// Wires the keyboard of the screen: `send(text)` types text into Keplo (the same path as the
// widget's own keys), `say(text)` tells the user in the status line.
export function wireKeyboard(term, send, say) {
  let escapePressed = false; // the last key was Esc: a Tab now leaves the screen
  let keyDown = false; // a key is down whose character xterm types itself
  let passed = null; // the key event xterm left to the browser
  term.attachCustomKeyEventHandler((event) => {
    if (event.type !== 'keydown') return true;
    if (event.key === 'Tab' && escapePressed && !event.ctrlKey && !event.altKey) {
      escapePressed = false;
      passed = event;
      return false; // neither typed nor stopped: the browser moves the focus on
    }
    // Shift on its way to Shift+Tab is no key of its own: the Esc before it still counts.
    if (!MODIFIERS.has(event.key)) escapePressed = event.key === 'Escape';
    const copy = event.key === 'c' || event.key === 'C';
    if (onlyCtrl(event) && copy && (event.shiftKey || term.hasSelection())) {
      const text = term.getSelection();
      if (text)
        copyText(text).then((ok) =>
          say(ok ? 'Copied the selection.' : 'The browser refused to copy.'),
        );
      event.preventDefault();
      return false;
    }
    // The browser's own paste follows, which xterm types as keys (its paste event).
    if (onlyCtrl(event) && (event.key === 'v' || event.key === 'V')) {
      passed = event;
      return false;
    }
    return true;
  });

  const area = term.textarea;
  area.addEventListener('keydown', (event) => {
    keyDown = event.key !== 'Unidentified' && event.keyCode !== 229;
  });
  area.addEventListener('keyup', () => {
    keyDown = false;
  });
  // In screen-reader mode xterm.js types nothing for an input event, and dictation, some phone
  // keyboards and insertText come only as one. The input that follows a real key's own events is
  // that key's, which xterm has typed already.
  area.addEventListener('input', (event) => {
    if (event.inputType === 'insertText' && event.data && !keyDown && !event.isComposing) {
      send(event.data);
    }
    keyDown = false;
  });

  // After xterm.js has read the key (its listener is on its own text area, this one on the
  // window): F1 must open no help, F7 no caret browsing, Ctrl+F no search. Not the Tab that
  // leaves, nor the Ctrl+V that pastes: those are the browser's.
  window.addEventListener('keydown', (event) => {
    if (document.activeElement === area && event !== passed && isKeploKey(event)) {
      event.preventDefault();
    }
  });
}

// Wires the keypad: each button types its key and leaves the focus where it was.
export function wireKeypad(buttons, press) {
  for (const button of buttons) {
    button.addEventListener('mousedown', (event) => event.preventDefault()); // focus stays
    button.addEventListener('click', () => press(keyBytes(button.dataset.key)));
  }
}
