// The workbench: the page's second view (#workbench), where keplo fit runs on a table typed,
// pasted or dropped into the page, keplo trace on traps' sweeps and keplo coil on a coil's. The
// numbers, the reports and the plots all come from the same C++ as the installed command
// (keplo_workbench.wasm), which answers in JSON (cli/workbench.h): the results, a failure with
// the file, line, cell and option it concerns, and the bytes of each download. This script
// moves files and that answer; it reads no text of the program's.

import { DEFAULT_HEADINGS, TableModel, focusCell, renderGrid } from './workbench-table.mjs';
import { renderFit, withUncertainty } from './workbench-results.mjs';
import { keeper } from './workbench-store.mjs';
import { buildView } from './workbench-view.mjs';
import { setupTraces } from './workbench-trace.mjs';
import { setupCoil } from './workbench-coil.mjs';

const TYPED_NAME = 'measurements.csv';
const OPTIONS = ['tol-c', 'tol-f', 'tol-a', 'at', 'for'];
const LINK_LIMIT = 2000; // characters of a link that mail and chat programs carry whole
const $ = (id) => document.getElementById(id);

let module = null; // the WebAssembly program, loaded when the view first opens
let model = new TableModel();
let fileName = TYPED_NAME;
let downloads = null; // the last fit's outputs, byte for byte, when it succeeded
let lastFiles = {}; // the files of the last request
let svgUrl = null;
let runs = 0;
const store = keeper(say);
// For the browser tests and the figures: the fits run so far, the program, the storage's state.
// A name of its own: the form's script, loaded side by side with this one, sets window.keplo.
window.keploWorkbench = {
  runs: () => runs,
  analyse: (argv, files) => analyse(argv, files),
  unkept: () => store.unkept(),
};

function say(text) {
  $('wb-status').textContent = text;
}

// What a screen reader hears of the results: one short line once they have stood still for
// SETTLE_MS (a value typed key by key is one change), not the tables rebuilt at every key.
const SETTLE_MS = 600;
const settledLines = new Map(); // the region's id -> [timer, the line it says]
export function tellSettled(line, id = 'wb-said') {
  const [timer, spoken] = settledLines.get(id) ?? [null, ''];
  clearTimeout(timer);
  settledLines.set(id, [
    setTimeout(() => {
      if (line === spoken) return;
      settledLines.set(id, [null, line]);
      $(id).textContent = line;
    }, SETTLE_MS),
    spoken,
  ]);
}

// In place of the results when the table has none: never the last good fit's, which was of
// another table.
export function noResults(container, why) {
  container.replaceChildren(
    Object.assign(document.createElement('p'), { className: 'wb-none', textContent: why }),
  );
}

function options() {
  const values = {};
  for (const name of OPTIONS) values[name] = $(`wb-${name}`).value.trim();
  return values;
}

function setOptions(values = {}) {
  for (const name of OPTIONS) $(`wb-${name}`).value = values[name] ?? '';
}

// keplo's arguments for the table and the options as they stand.
function fitArguments() {
  const args = ['fit'];
  const values = options();
  for (const name of ['tol-c', 'tol-f', 'tol-a']) {
    if (values[name]) args.push(`--${name}=${values[name]}`);
  }
  for (const name of ['at', 'for']) {
    const each = values[name].split(/[\s;]+/).filter(Boolean);
    for (const value of each) args.push(`--${name}=${value}`);
  }
  return args;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Bytes as a string of one character a byte, as the program takes a file and gives a download.
function characters(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return text;
}
const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// Asks the program for `keplo ARGV...` on FILES ({name: text or bytes}, text as UTF-8): its
// answer (cli/workbench.h), each download as the bytes the command writes.
export function analyse(argv, files = lastFiles) {
  lastFiles = files;
  const encoded = {};
  for (const [name, data] of Object.entries(files)) {
    encoded[name] = characters(typeof data === 'string' ? encoder.encode(data) : data);
  }
  const request = JSON.stringify({ arguments: argv, files: encoded });
  const size = module.lengthBytesUTF8(request) + 1;
  const at = module._malloc(size);
  let answer;
  try {
    module.stringToUTF8(request, at, size);
    answer = JSON.parse(module.UTF8ToString(module._keplo_workbench_analyse(at)));
  } finally {
    module._free(at);
  }
  if (answer.downloads) {
    for (const [format, text] of Object.entries(answer.downloads)) {
      answer.downloads[format] = bytesOf(text);
    }
  }
  return answer;
}

function fit() {
  if (!module) return;
  clearMarks();
  const tableText = model.fileText();
  downloads = null;
  if (model.isEmpty()) {
    $('wb-results').replaceChildren();
    $('wb-error').textContent = '';
    setOutputs(false);
    tellSettled('');
    return finish();
  }
  const answer = analyse([...fitArguments(), fileName], { [fileName]: tableText });
  if (answer.status !== 0) {
    showError(answer);
    noResults(
      $('wb-results'),
      'No results for this table: keplo fit refuses it (the message ' +
        'above). The fit runs again as soon as it is corrected.',
    );
    setOutputs(false);
    tellSettled(`No fit: ${answer.error}`);
    return finish();
  }
  $('wb-error').textContent = '';
  if (svgUrl) URL.revokeObjectURL(svgUrl);
  svgUrl = URL.createObjectURL(new Blob([answer.downloads.svg], { type: 'image/svg+xml' }));
  renderFit($('wb-results'), answer.results, svgUrl);
  const { L_uH: L, Co_pF: Co } = answer.results;
  tellSettled(
    `Fit of ${answer.results.points.length} measurements: L = ` +
      `${withUncertainty(L.value, L.u)} uH, Co = ${withUncertainty(Co.value, Co.u)} pF`,
  );
  downloads = answer.downloads;
  setOutputs(true);
  return finish();
}

function finish() {
  ++runs;
  $('wb-results').dataset.runs = String(runs);
}

function clearMarks() {
  const marked = document.querySelectorAll('#wb-table [aria-invalid], #wb-options [aria-invalid]');
  for (const e of marked) {
    e.removeAttribute('aria-invalid');
    e.removeAttribute('aria-describedby');
  }
  for (const tr of document.querySelectorAll('#wb-table tr.wb-bad')) tr.classList.remove('wb-bad');
}

// keplo fit's failure where it belongs: a line of the table at that line (at its cell when the
// program names one), an option's at its field; the message as the command writes it.
function showError({ error, failure }) {
  $('wb-error').textContent = error;
  if (failure?.kind === 'bad_line' && failure.file === fileName) {
    const { line } = failure;
    const row = line === 1 ? '#wb-table thead tr' : `#wb-table tr[data-line="${line}"]`;
    const inputs = [...document.querySelectorAll(`${row} input`)];
    document.querySelector(row)?.classList.add('wb-bad');
    const cell = failure.column > 0 ? inputs[failure.column - 1] : undefined;
    for (const input of cell ? [cell] : inputs) mark(input);
    return;
  }
  const field = failure?.option ? $(`wb-${failure.option.slice(2)}`) : null;
  if (field) mark(field);
}

function mark(input) {
  input.setAttribute('aria-invalid', 'true');
  input.setAttribute('aria-describedby', 'wb-error');
}

function setOutputs(ready) {
  for (const button of document.querySelectorAll('#wb-out button')) button.disabled = !ready;
}

// One of the command's outputs for the last fit, byte for byte.
const output = (format) => downloads[format];

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  // Revoked at once, the address may be gone before the browser has fetched it for the download.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function copy(text) {
  try {
    await navigator.clipboard.writeText(text);
    say('The results are copied as text.');
  } catch (error) {
    say(`The browser refused the clipboard (${error.message}); Download text keeps the results.`);
  }
}

// A view's download buttons (PREFIX-get-text, -json, -csv, -svg) and its copy button, each with
// the bytes `bytesOf(format)` gives at the click, saved as STEM.txt, STEM.json and so on.
function offer(prefix, stem, bytesOf) {
  const types = {
    text: ['txt', 'text/plain'],
    json: ['json', 'application/json'],
    csv: ['csv', 'text/csv'],
    svg: ['svg', 'image/svg+xml'],
  };
  for (const [format, [ending, type]] of Object.entries(types)) {
    $(`${prefix}-get-${format}`).addEventListener('click', () =>
      download(bytesOf(format), `${stem}.${ending}`, type),
    );
  }
  $(`${prefix}-copy`).addEventListener('click', () => copy(decoder.decode(bytesOf('text'))));
}

function redraw(focus) {
  renderGrid($('wb-table'), model, changed);
  if (focus) focusCell($('wb-table'), ...focus);
}

function changed({ grew = false, rebuilt = false, focus = null } = {}) {
  if (grew || rebuilt) {
    const active = document.activeElement;
    const at =
      focus ??
      (active?.dataset?.row ? [Number(active.dataset.row), Number(active.dataset.column)] : null);
    const caret = active?.selectionStart;
    model.pad();
    redraw(at);
    const now = document.activeElement;
    if (!focus && caret !== undefined && now?.setSelectionRange) {
      now.setSelectionRange(caret, caret);
    }
  }
  keep();
  fit();
}

let traceSet = null; // the traces' part of the view (workbench-trace.mjs)

function keep() {
  store.save({ ...model.state(), options: options(), name: fileName, traces: traceSet?.state() });
}

async function takeFile(file) {
  const text = await file.text();
  model.replace(text);
  fileName = file.name.replace(/[^\w.+-]/g, '_').replace(/^\.+/, '') || TYPED_NAME;
  say(`Read ${file.name}: ${model.rows.filter((r) => r.some(Boolean)).length} lines.`);
  redraw();
  keep();
  fit();
}

// A link that opens this table and these options on another machine.
// The traces go along when the link stays short enough; `traces` tells whether they did.
function shareLink() {
  const params = new URLSearchParams({ table: model.fileText() });
  for (const [name, value] of Object.entries(options())) if (value) params.set(name, value);
  const base = `${location.origin}${location.pathname}#workbench?`;
  if (!traceSet?.count()) return { link: `${base}${params}`, traces: true };
  const withTraces = new URLSearchParams(params);
  withTraces.set('traces', JSON.stringify(traceSet.state()));
  const long = `${base}${withTraces}`;
  return long.length <= LINK_LIMIT
    ? { link: long, traces: true }
    : { link: `${base}${params}`, traces: false };
}

function fromLink() {
  const query = location.hash.match(/^#workbench\?(.*)$/)?.[1];
  if (!query) return null;
  const params = new URLSearchParams(query);
  if (!params.has('table')) return null;
  const values = {};
  for (const name of OPTIONS) if (params.has(name)) values[name] = params.get(name);
  let traces = null;
  try {
    traces = params.has('traces') ? JSON.parse(params.get('traces')) : null;
  } catch {
    // A link cut short: the table without its traces.
  }
  return { text: params.get('table'), options: values, traces };
}

function wire() {
  $('wb-options').addEventListener('input', () => {
    keep();
    fit();
  });
  $('wb-add-row').addEventListener('click', () => {
    model.rows.push(Array(model.columns).fill(''));
    model.source = null;
    changed({ rebuilt: true, focus: [model.rows.length - 1, 0] });
  });
  $('wb-add-u').addEventListener('click', () => {
    model.addUncertainties();
    changed({ rebuilt: true });
  });
  $('wb-choose').addEventListener('click', () => $('wb-file').click());
  $('wb-file').addEventListener('change', () => {
    const [file] = $('wb-file').files;
    if (file) takeFile(file);
    $('wb-file').value = '';
  });
  const zone = $('wb-measurements');
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('wb-drop');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('wb-drop'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('wb-drop');
    const [file] = event.dataTransfer?.files ?? [];
    if (file) takeFile(file);
  });
  $('wb-clear').addEventListener('click', () => {
    if (!window.confirm('Clear the table and the options? They cannot be brought back.')) return;
    model = new TableModel({ headings: DEFAULT_HEADINGS });
    fileName = TYPED_NAME;
    setOptions();
    redraw();
    keep();
    fit();
    say('Cleared.');
  });
  $('wb-save-table').addEventListener('click', () =>
    download(model.fileText(), fileName, 'text/csv'),
  );
  $('wb-link').addEventListener('click', async () => {
    const { link, traces } = shareLink();
    if (link.length > LINK_LIMIT) {
      say(
        `This table makes a link of ${link.length} characters, too long to pass on whole: ` +
          "send the table's file instead (Download table).",
      );
      return;
    }
    const notCarried = traces
      ? ''
      : ` The ${traceSet.count()} traces do not go with it (their ` +
        `files make a link longer than ${LINK_LIMIT} characters): send the files themselves.`;
    $('wb-link-text').value = link;
    $('wb-link-text').hidden = false;
    $('wb-link-text').select();
    try {
      await navigator.clipboard.writeText(link);
      say('The link is copied: it opens this table and these options.' + notCarried);
    } catch {
      say('The link is selected below: copy it with Ctrl+C.' + notCarried);
    }
  });
  offer('wb', 'fit', output);
  traceSet = setupTraces($('workbench'), {
    analyse,
    say,
    offer,
    tell: tellSettled,
    changed: () => keep(),
  });
  setupCoil($('workbench'), { analyse, say, offer, tell: tellSettled });
  window.addEventListener('beforeunload', (event) => {
    if (!store.unkept()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}

let opened = null;

// Loads the program and the kept table the first time the view opens.
async function open() {
  opened ??= (async () => {
    wire();
    const { default: createWorkbench } = await import('./keplo_workbench.js');
    const [loaded, kept] = await Promise.all([createWorkbench(), store.load()]);
    module = loaded;
    const link = fromLink();
    if (link) {
      model = new TableModel();
      model.replace(link.text);
      setOptions(link.options);
      if (link.traces) traceSet.restore(link.traces);
      store.hold(
        'The table came with a link: it is kept here once you change it; your own ' +
          'table stays as it was until then.',
      );
    } else if (kept) {
      model = new TableModel(kept);
      fileName = kept.name || TYPED_NAME;
      setOptions(kept.options);
      traceSet.restore(kept.traces);
    }
    redraw();
    fit();
    $('workbench').dataset.ready = 'true';
  })();
  return opened;
}

function showView() {
  const wanted = location.hash.startsWith('#workbench');
  document.body.classList.toggle('workbench-view', wanted);
  $('workbench').hidden = !wanted;
  for (const a of document.querySelectorAll('#views a')) {
    const current = (a.getAttribute('href') === '#workbench') === wanted;
    if (current) a.setAttribute('aria-current', 'page');
    else a.removeAttribute('aria-current');
  }
  if (wanted) {
    open().catch((error) => say(`The workbench could not start: ${error.message}`));
  } else if (shown) {
    window.dispatchEvent(new Event('resize')); // the form's screen fits itself again
  }
  shown = wanted;
}

let shown = false;

buildView();
window.addEventListener('hashchange', showView);
showView();
