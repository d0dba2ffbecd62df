// The workbench's traces: Touchstone files dropped or chosen, a capacitor for each, the options
// of keplo trace, and its results (each trace's fit; with several, the coil as keplo fit gives
// it). keplo trace itself reads the files and fits them; this moves the files and the program's
// answer (cli/workbench.h), and reads no text of the program's.

import { renderFit, withUncertainty } from './workbench-results.mjs';

const VIEW = `
<h3 id="wb-t-title">Traces: <code>keplo trace</code></h3>
<p class="wb-intro">Drop or choose <code>.s1p</code> / <code>.s2p</code> sweeps of the coil's
  resonance (or scalar |S21| tables in dB, any other name), and give each the capacitor across the
  coil (<code>470pF</code>, <code>1nF</code>): with two or more, the coil is fitted from them.</p>
<div class="wb-buttons">
  <button type="button" id="wb-t-choose">Choose traces&hellip;</button>
  <input type="file" id="wb-t-file" accept=".s1p,.s2p,.S1P,.S2P,.csv,.txt,.CSV,.TXT" multiple hidden>
  <button type="button" id="wb-t-clear">Remove all traces</button>
</div>
<div class="wb-scroll"><table id="wb-t-list"><caption>Traces and their capacitors</caption>
  <thead><tr><th scope="col">file</th><th scope="col">capacitor</th><th scope="col"><span class="for-readers">remove</span></th></tr>
  </thead>
  <tbody></tbody></table></div>
<fieldset id="wb-t-options">
  <legend>Trace options</legend>
  <label>type <select id="wb-t-type"><option value="">from the data</option><option>trap</option>
    <option>notch</option><option>transmission</option><option>reflection</option></select></label>
  <label>parameter <select id="wb-t-param"><option value="">from the file</option>
    <option>s21</option><option>s11</option></select></label>
  <label>window from <input id="wb-t-from" size="11" placeholder="e.g. 510kHz" autocomplete="off"></label>
  <label>to <input id="wb-t-to" size="11" placeholder="e.g. 560kHz" autocomplete="off"></label>
  <label>capacitors' tolerance
    <input id="wb-t-tol-c" size="10" placeholder="e.g. 1%" autocomplete="off"></label>
  <label>thru gain
    <input id="wb-t-thru-gain" size="10" placeholder="e.g. -1.17dB" autocomplete="off"></label>
  <label>trap's cable delay
    <input id="wb-t-delay" size="10" placeholder="e.g. 5ns" autocomplete="off"></label>
  <label>notch with C <input id="wb-t-at" size="11" placeholder="e.g. 330pF" autocomplete="off"></label>
  <label>C for the notch at f
    <input id="wb-t-for" size="11" placeholder="e.g. 455kHz" autocomplete="off"></label>
</fieldset>
<p id="wb-t-error"></p>
<div id="wb-t-out" class="wb-buttons" role="group" aria-label="The trace results as files">
  <button type="button" id="wb-t-copy" disabled>Copy results as text</button>
  <button type="button" id="wb-t-get-text" disabled>Download text</button>
  <button type="button" id="wb-t-get-json" disabled>Download JSON</button>
  <button type="button" id="wb-t-get-csv" disabled>Download CSV</button>
  <button type="button" id="wb-t-get-svg" disabled>Download SVG</button>
</div>
<div id="wb-t-results"></div>
<p id="wb-t-said" class="for-readers" aria-live="polite"></p>`;

const OPTIONS = ['type', 'param', 'from', 'to', 'tol-c', 'thru-gain', 'delay', 'at', 'for'];
const $ = (id) => document.getElementById(id);
const el = (tag, properties = {}) => Object.assign(document.createElement(tag), properties);
// A value and its u, and its model u (refits on the window's sides) where it is not 0.
const pair = (q, scale = 1) => {
  if (!q || typeof q.value !== 'number') return '';
  const text = withUncertainty(q.value * scale, q.u * scale);
  if (!(q.u_model > 0)) return text;
  // The model u to the digits its own size gives a u.
  const model = withUncertainty(0, q.u_model * scale).split(' ± ')[1];
  return `${text} (model u ${model})`;
};

// Each type of trace has its own quantities: a trap (or a notch in a trap's line) its f0 and the
// coil's Rp, X, Rs and L at it; a transmission, notch or reflection resonance its loaded
// frequency and Q, Q0 and the coupling β. A trace's X and Q0 are its own, named apart from the
// coil's (fitted from several traces, below them).
const KINDS = [
  {
    caption: (n) => `${n} trap trace${n > 1 ? 's' : ''}: each one's own fit`,
    className: 'wb-traces',
    of: (t) => t.f0_Hz !== undefined,
    headings: [
      'file',
      'C/pF',
      'type',
      'f0/kHz',
      'A/dB',
      "trace's Q0",
      'Rp/Ω',
      "trace's X/Ω",
      'Rs/Ω',
      'L/uH',
      'C+Co/pF',
    ],
    row: (t) => [
      t.file,
      t.C_pF ?? '',
      t.type,
      pair(t.f0_Hz, 1e-3),
      pair(t.A_dB),
      pair(t.Q0),
      pair(t.Rp_ohm),
      pair(t.X_ohm),
      pair(t.Rs_ohm),
      pair(t.L_uH),
      pair(t.C_total_pF),
    ],
  },
  {
    caption: (n) => `${n} resonance trace${n > 1 ? 's' : ''} (transmission, notch, reflection)`,
    className: 'wb-resonances',
    of: (t) => t.f0_Hz === undefined,
    headings: ['file', 'type', 'f_L/MHz', 'Q_L', 'Q0', 'β (coupling)'],
    row: (t) => [
      t.file,
      t.type,
      pair(t.f_L_Hz, 1e-6),
      pair(t.Q_L),
      t.Q0 ? pair(t.Q0) : 'see below',
      t.coupling ? pair(t.coupling) : 'see below',
    ],
  },
];

function traceTable(kind, traces) {
  const table = el('table', { className: kind.className });
  table.createCaption().textContent = kind.caption(traces.length);
  const head = table.createTHead().insertRow();
  for (const h of kind.headings) head.append(el('th', { scope: 'col', textContent: h }));
  const body = table.createTBody();
  for (const t of traces) {
    const row = body.insertRow();
    kind
      .row(t)
      .forEach((c, i) =>
        row.append(
          i
            ? el('td', { textContent: String(c) })
            : el('th', { scope: 'row', textContent: String(c) }),
        ),
      );
  }
  // Wider than a phone: it scrolls in its box, which the keyboard can reach to scroll it.
  const wrap = el('div', { className: 'wb-scroll', tabIndex: 0 });
  wrap.setAttribute('role', 'group');
  wrap.setAttribute('aria-label', table.caption.textContent);
  wrap.append(table);
  return wrap;
}

// Bytes as base64 text and back, for the storage's JSON record and a link.
function base64(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
}
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export function setupTraces(section, { analyse, say, offer, tell, changed = () => {} }) {
  const box = document.createElement('section');
  box.id = 'wb-traces';
  box.setAttribute('aria-labelledby', 'wb-t-title');
  box.innerHTML = VIEW;
  section.append(box);
  const traces = []; // { name, bytes, c }
  let svgUrl = null;
  let runs = 0;
  let downloads = null; // the last run's outputs, byte for byte, when it succeeded

  function args() {
    const list = ['trace'];
    for (const name of OPTIONS) {
      const value = $(`wb-t-${name}`).value.trim();
      if (!value) continue;
      if (name === 'at' || name === 'for') {
        for (const v of value.split(/[\s;]+/).filter(Boolean)) list.push(`--${name}=${v}`);
      } else {
        list.push(`--${name}=${value}`);
      }
    }
    return list;
  }
  const files = () => Object.fromEntries(traces.map((t) => [t.name, t.bytes]));
  const operands = () =>
    traces.flatMap((t) => (t.c.trim() ? [`--c=${t.c.trim()}`, t.name] : [t.name]));

  function fit() {
    $('wb-t-error').textContent = '';
    for (const row of $('wb-t-list').tBodies[0].rows) row.classList.remove('wb-bad');
    downloads = null;
    if (traces.length) {
      const answer = analyse([...args(), ...operands()], files());
      if (answer.status === 0) {
        if (svgUrl) URL.revokeObjectURL(svgUrl);
        svgUrl = URL.createObjectURL(new Blob([answer.downloads.svg], { type: 'image/svg+xml' }));
        render(answer.results);
        downloads = answer.downloads;
        const { coil } = answer.results;
        const count = answer.results.traces.length;
        tell(
          coil
            ? `Coil from ${count} traces: L = ${pair(coil.L_uH)} uH, Co = ` +
                `${pair(coil.Co_pF)} pF`
            : `${count} trace${count > 1 ? 's' : ''} fitted`,
          'wb-t-said',
        );
      } else {
        $('wb-t-error').textContent = answer.error;
        $('wb-t-results').replaceChildren();
        tell(`No trace results: ${answer.error}`, 'wb-t-said');
        // The trace the failure concerns is marked in the list.
        const file = answer.failure?.file;
        traces.forEach((t, i) => {
          const row = $('wb-t-list').tBodies[0].rows[i];
          const named = file !== undefined && t.name === file;
          row.classList.toggle('wb-bad', named);
          if (named) row.querySelector('input').setAttribute('aria-describedby', 'wb-t-error');
        });
      }
    } else {
      $('wb-t-results').replaceChildren();
      tell('', 'wb-t-said');
    }
    for (const b of document.querySelectorAll('#wb-t-out button')) b.disabled = !downloads;
    $('wb-t-results').dataset.runs = String(++runs);
  }

  function render(report) {
    const parts = [];
    for (const kind of KINDS) {
      const traces = report.traces.filter(kind.of);
      if (traces.length) parts.push(traceTable(kind, traces));
    }
    // Each trace's warnings ({kind, message}) and notes (sentences), as the text report has them.
    const lines = report.traces.flatMap((t) => [
      ...(t.Q0_missing ? [`Warning: ${t.file}: no Q0 nor β, since ${t.Q0_missing}.`] : []),
      ...(t.warnings ?? []).map((w) => `Warning: ${t.file}: ${w.message ?? w}.`),
      ...(t.notes ?? []).map((n) => `Note: ${t.file}: ${n}.`),
      ...(t.u_model_unknown ? [`Note: ${t.file}: no model u: ${t.u_model_unknown}.`] : []),
    ]);
    if (lines.length) {
      const ul = Object.assign(document.createElement('ul'), { className: 'wb-warnings' });
      for (const line of lines) ul.append(el('li', { textContent: line }));
      parts.push(ul);
    }
    const coil = document.createElement('div');
    coil.className = 'wb-trace-coil';
    if (report.coil) {
      renderFit(coil, report.coil, null);
      coil.prepend(
        el('h4', {
          textContent: "The coil, fitted from the traces' f0 (its own X and Q " + 'at each)',
        }),
      );
    }
    parts.push(coil);
    const figure = document.createElement('figure');
    figure.className = 'wb-plot';
    figure.append(
      Object.assign(document.createElement('img'), {
        src: svgUrl,
        alt: 'Each trace: |S| in dB with the fit and its residuals, the resonance circle',
      }),
    );
    parts.push(figure);
    $('wb-t-results').replaceChildren(...parts);
  }

  function list() {
    const body = $('wb-t-list').tBodies[0];
    body.replaceChildren();
    traces.forEach((t, i) => {
      const row = body.insertRow();
      row.append(el('th', { scope: 'row', textContent: t.name }));
      const input = Object.assign(document.createElement('input'), {
        value: t.c,
        size: 11,
        placeholder: 'e.g. 470pF',
        autocomplete: 'off',
        inputMode: 'decimal',
      });
      input.setAttribute('aria-label', `capacitor for ${t.name}`);
      input.addEventListener('input', () => {
        t.c = input.value;
        changed();
        fit();
      });
      row.insertCell().append(input);
      const remove = el('button', { type: 'button', textContent: 'Remove' });
      remove.setAttribute('aria-label', `remove ${t.name}`);
      remove.addEventListener('click', () => {
        traces.splice(i, 1);
        list();
        changed();
        fit();
      });
      row.insertCell().append(remove);
    });
  }

  async function add(fileList) {
    for (const file of fileList) {
      const name = file.name.replace(/[^\w.+-]/g, '_').replace(/^\.+/, '') || 'trace.s2p';
      const bytes = new Uint8Array(await file.arrayBuffer());
      const kept = traces.find((t) => t.name === name);
      if (kept) kept.bytes = bytes;
      else traces.push({ name, bytes, c: '' });
    }
    list();
    changed();
    fit();
    say(`${traces.length} trace${traces.length === 1 ? '' : 's'} in the page.`);
  }

  $('wb-t-choose').addEventListener('click', () => $('wb-t-file').click());
  $('wb-t-file').addEventListener('change', async () => {
    await add([...$('wb-t-file').files]);
    $('wb-t-file').value = '';
  });
  box.addEventListener('dragover', (event) => {
    event.preventDefault();
    box.classList.add('wb-drop');
  });
  box.addEventListener('dragleave', () => box.classList.remove('wb-drop'));
  box.addEventListener('drop', (event) => {
    event.preventDefault();
    box.classList.remove('wb-drop');
    add([...(event.dataTransfer?.files ?? [])]);
  });
  $('wb-t-clear').addEventListener('click', () => {
    traces.length = 0;
    list();
    changed();
    fit();
  });
  $('wb-t-options').addEventListener('input', () => {
    changed();
    fit();
  });

  offer('wb-t', 'traces', (format) => downloads[format]);
  // The traces, their capacitors and the options, as the storage keeps them and a link carries
  // them ({ files: [{ name, c, data }], options }), and back.
  const state = () => ({
    files: traces.map((t) => ({ name: t.name, c: t.c, data: base64(t.bytes) })),
    options: Object.fromEntries(OPTIONS.map((name) => [name, $(`wb-t-${name}`).value])),
  });
  function restore(kept) {
    if (!kept?.files) return;
    traces.length = 0;
    for (const { name, c, data } of kept.files)
      traces.push({ name, c: c ?? '', bytes: fromBase64(data) });
    for (const name of OPTIONS) $(`wb-t-${name}`).value = kept.options?.[name] ?? '';
    list();
    fit();
  }
  return { runs: () => runs, state, restore, count: () => traces.length };
}
