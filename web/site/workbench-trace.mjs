// The workbench's traces: Touchstone files dropped or chosen, a capacitor for each, the options
// of keplo trace, and its results (each trace's fit; with several, the coil as keplo fit gives
// it). keplo trace itself reads the files and fits them; this moves the files and the program's
// answer (cli/workbench.h), and reads no text of the program's.

import { renderFit, withUncertainty } from './workbench-results.mjs';

const VIEW = `
<h3 id="wb-t-title">Traces: <code>keplo trace</code></h3>
<p class="wb-intro">Drop or choose <code>.s1p</code> / <code>.s2p</code> sweeps of the coil's
  resonance, and give each the capacitor across the coil (<code>470pF</code>, <code>1nF</code>):
  with two or more, the coil is fitted from them.</p>
<div class="wb-buttons">
  <button type="button" id="wb-t-choose">Choose traces&hellip;</button>
  <input type="file" id="wb-t-file" accept=".s1p,.s2p,.S1P,.S2P" multiple hidden>
  <button type="button" id="wb-t-clear">Remove all traces</button>
</div>
<div class="wb-scroll"><table id="wb-t-list"><caption>Traces and their capacitors</caption>
  <thead><tr><th scope="col">file</th><th scope="col">capacitor</th><th scope="col"></th></tr>
  </thead>
  <tbody></tbody></table></div>
<fieldset id="wb-t-options">
  <legend>Trace options</legend>
  <label>type <select id="wb-t-type"><option value="">from the data</option><option>trap</option>
    <option>notch</option><option>transmission</option><option>reflection</option></select></label>
  <label>parameter <select id="wb-t-param"><option value="">from the file</option>
    <option>s21</option><option>s11</option></select></label>
  <label>window from <input id="wb-t-from" size="9" placeholder="510kHz" autocomplete="off"></label>
  <label>to <input id="wb-t-to" size="9" placeholder="560kHz" autocomplete="off"></label>
  <label>capacitors' tolerance
    <input id="wb-t-tol-c" size="7" placeholder="1%" autocomplete="off"></label>
  <label>thru gain
    <input id="wb-t-thru-gain" size="7" placeholder="-1.17dB" autocomplete="off"></label>
  <label>trap's cable delay
    <input id="wb-t-delay" size="7" placeholder="5ns" autocomplete="off"></label>
  <label>notch with C <input id="wb-t-at" size="9" placeholder="330pF" autocomplete="off"></label>
  <label>C for the notch at f
    <input id="wb-t-for" size="9" placeholder="455kHz" autocomplete="off"></label>
</fieldset>
<p id="wb-t-error" role="alert"></p>
<div id="wb-t-out" class="wb-buttons" role="group" aria-label="The trace results as files">
  <button type="button" id="wb-t-copy" disabled>Copy results as text</button>
  <button type="button" id="wb-t-get-text" disabled>Download text</button>
  <button type="button" id="wb-t-get-json" disabled>Download JSON</button>
  <button type="button" id="wb-t-get-csv" disabled>Download CSV</button>
  <button type="button" id="wb-t-get-svg" disabled>Download SVG</button>
</div>
<div id="wb-t-results" aria-live="polite"></div>`;

const OPTIONS = ['type', 'param', 'from', 'to', 'tol-c', 'thru-gain', 'delay', 'at', 'for'];
const $ = (id) => document.getElementById(id);
const el = (tag, properties = {}) => Object.assign(document.createElement(tag), properties);
const HEADINGS = ['file', 'C/pF', 'type', 'f0/kHz', 'A/dB', 'Q0', 'Rp/Ω', 'X/Ω', 'Rs/Ω', 'L/uH',
  'C+Co/pF'];
const pair = (q, scale = 1) => (q && typeof q.value === 'number'
  ? withUncertainty(q.value * scale, q.u * scale) : '');

// A row of the traces' table: the quantities each type of trace has (a trap's f0, another's f_L).
function traceRow(t) {
  return [t.file, t.C_pF ?? '', t.type, pair(t.f0_Hz ?? t.f_L_Hz, 1e-3), pair(t.A_dB), pair(t.Q0),
    pair(t.Rp_ohm), pair(t.X_ohm), pair(t.Rs_ohm), pair(t.L_uH), pair(t.C_total_pF)];
}

export function setupTraces(section, { analyse, say, download, copy }) {
  const box = document.createElement('section');
  box.id = 'wb-traces';
  box.setAttribute('aria-labelledby', 'wb-t-title');
  box.innerHTML = VIEW;
  section.append(box);
  const traces = [];  // { name, bytes, c }
  let svgUrl = null;
  let runs = 0;
  let downloads = null;  // the last run's outputs, byte for byte, when it succeeded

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
  const operands = () => traces.flatMap((t) => (t.c.trim() ? [`--c=${t.c.trim()}`, t.name]
    : [t.name]));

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
      } else {
        $('wb-t-error').textContent = answer.error;
        $('wb-t-results').replaceChildren();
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
    }
    for (const b of document.querySelectorAll('#wb-t-out button')) b.disabled = !downloads;
    $('wb-t-results').dataset.runs = String(++runs);
  }

  function render(report) {
    const rows = report.traces.map(traceRow);
    const table = document.createElement('table');
    table.className = 'wb-traces';
    const count = report.traces.length;
    table.createCaption().textContent = `${count} trace${count > 1 ? 's' : ''}`;
    const tr = table.createTHead().insertRow();
    for (const h of HEADINGS) tr.append(el('th', { scope: 'col', textContent: h }));
    const body = table.createTBody();
    for (const cells of rows) {
      const row = body.insertRow();
      cells.forEach((c, i) => row.append(Object.assign(document.createElement(i ? 'td' : 'th'),
        i ? { textContent: String(c) } : { scope: 'row', textContent: String(c) })));
    }
    const wrap = Object.assign(document.createElement('div'), { className: 'wb-scroll' });
    wrap.append(table);
    const parts = [wrap];
    const warnings = report.traces.flatMap((t) => (t.warnings ?? []).map((w) => `${t.file}: ${w}`));
    if (warnings.length) {
      const ul = Object.assign(document.createElement('ul'), { className: 'wb-warnings' });
      for (const w of warnings) ul.append(el('li', { textContent: `Warning: ${w}.` }));
      parts.push(ul);
    }
    const coil = document.createElement('div');
    coil.className = 'wb-trace-coil';
    if (report.coil) renderFit(coil, report.coil, null);
    parts.push(coil);
    const figure = document.createElement('figure');
    figure.className = 'wb-plot';
    figure.append(Object.assign(document.createElement('img'), { src: svgUrl,
      alt: 'Each trace: |S| in dB with the fit and its residuals, the resonance circle' }));
    parts.push(figure);
    $('wb-t-results').replaceChildren(...parts);
  }

  function list() {
    const body = $('wb-t-list').tBodies[0];
    body.replaceChildren();
    traces.forEach((t, i) => {
      const row = body.insertRow();
      row.append(el('th', { scope: 'row', textContent: t.name }));
      const input = Object.assign(document.createElement('input'), { value: t.c, size: 9,
        placeholder: '470pF', autocomplete: 'off', inputMode: 'decimal' });
      input.setAttribute('aria-label', `capacitor for ${t.name}`);
      input.addEventListener('input', () => { t.c = input.value; fit(); });
      row.insertCell().append(input);
      const remove = el('button', { type: 'button', textContent: 'Remove' });
      remove.setAttribute('aria-label', `remove ${t.name}`);
      remove.addEventListener('click', () => { traces.splice(i, 1); list(); fit(); });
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
  $('wb-t-clear').addEventListener('click', () => { traces.length = 0; list(); fit(); });
  $('wb-t-options').addEventListener('input', fit);

  const outs = { text: ['traces.txt', 'text/plain'], json: ['traces.json', 'application/json'],
    csv: ['traces.csv', 'text/csv'], svg: ['traces.svg', 'image/svg+xml'] };
  for (const [format, [name, type]] of Object.entries(outs)) {
    $(`wb-t-get-${format}`).addEventListener('click',
      () => download(downloads[format], name, type));
  }
  $('wb-t-copy').addEventListener('click', () => copy(new TextDecoder().decode(downloads.text)));
  return { runs: () => runs };
}
