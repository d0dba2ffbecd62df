// The workbench's coil alone: one Touchstone sweep of a coil through its self-resonance dropped
// or chosen (and the fixture's open and short, if measured), the options of keplo coil, and its
// results: each value with its u and the u's three parts, the warnings, the plot. keplo coil
// itself reads the files and fits them; this moves the files and the program's answer
// (cli/workbench.h), and reads no text of the program's.

import { withUncertainty } from './workbench-results.mjs';

const VIEW = `
<h3 id="wb-c-title">A coil alone: <code>keplo coil</code></h3>
<p class="wb-intro">Drop or choose one <code>.s1p</code> / <code>.s2p</code> sweep of a coil alone
  through its self-resonance: in series between the ports, in shunt from the line to ground, or on
  one port. It is fitted with four circuit models, the best by its information criterion.</p>
<div class="wb-buttons">
  <button type="button" id="wb-c-choose">Choose a sweep&hellip;</button>
  <input type="file" id="wb-c-file" accept=".s1p,.s2p,.S1P,.S2P" hidden>
  <button type="button" id="wb-c-choose-open">The fixture open&hellip;</button>
  <input type="file" id="wb-c-open-file" accept=".s1p,.s2p,.S1P,.S2P" hidden>
  <button type="button" id="wb-c-choose-short">The fixture shorted&hellip;</button>
  <input type="file" id="wb-c-short-file" accept=".s1p,.s2p,.S1P,.S2P" hidden>
  <button type="button" id="wb-c-clear">Remove the sweeps</button>
</div>
<div class="wb-scroll"><table id="wb-c-list"><caption>The sweeps</caption>
  <thead><tr><th scope="col">role</th><th scope="col">file</th></tr></thead>
  <tbody></tbody></table></div>
<fieldset id="wb-c-options">
  <legend>Coil options</legend>
  <label>connection <select id="wb-c-connection"><option value="">from the data</option>
    <option>series</option><option>shunt</option><option>s11</option></select></label>
  <label>model <select id="wb-c-model"><option value="">by BIC</option><option>wound</option>
    <option>wound-rp</option><option>ferrite</option><option>chip</option></select></label>
  <label>port extension <input id="wb-c-delay" size="9" placeholder="e.g. 45ps" autocomplete="off">
    </label>
  <label>window from <input id="wb-c-from" size="9" placeholder="e.g. 5MHz" autocomplete="off"></label>
  <label>to <input id="wb-c-to" size="9" placeholder="e.g. 40MHz" autocomplete="off"></label>
  <label>DC resistance <input id="wb-c-dcr" size="14" placeholder="e.g. 0.52,0.01" autocomplete="off">
    </label>
  <label>calibration's u &times; <input id="wb-c-cal-u" size="9" placeholder="e.g. 1" autocomplete="off">
    </label>
  <label>L_eff, Rs, Q at <input id="wb-c-at" size="9" placeholder="e.g. 10MHz" autocomplete="off">
    </label>
</fieldset>
<p id="wb-c-error" role="alert"></p>
<div id="wb-c-out" class="wb-buttons" role="group" aria-label="The coil's results as files">
  <button type="button" id="wb-c-copy" disabled>Copy results as text</button>
  <button type="button" id="wb-c-get-text" disabled>Download text</button>
  <button type="button" id="wb-c-get-json" disabled>Download JSON</button>
  <button type="button" id="wb-c-get-csv" disabled>Download CSV</button>
  <button type="button" id="wb-c-get-svg" disabled>Download SVG</button>
</div>
<div id="wb-c-results" aria-live="polite"></div>`;

const OPTIONS = ['connection', 'model', 'delay', 'from', 'to', 'dcr', 'cal-u', 'at'];
const ROLES = { coil: 'the coil', open: 'the fixture open', short: 'the fixture shorted' };
const $ = (id) => document.getElementById(id);
const el = (tag, properties = {}) => Object.assign(document.createElement(tag), properties);

// [JSON member, name, unit, scale]: the values keplo coil reports, each in a unit for reading.
const QUANTITIES = [
  ['L_H', 'L', 'µH', 1e6],
  ['Co_F', 'Co', 'pF', 1e12],
  ['srf_Hz', 'SRF', 'MHz', 1e-6],
  ['srf_data_Hz', 'SRF*', 'MHz', 1e-6],
  ['R0_ohm', 'R0', 'Ω', 1],
  ['k_ohm_per_sqrt_Hz', 'k', 'Ω/√Hz', 1],
  ['Rp_ohm', 'Rp', 'Ω', 1],
  ['fm_Hz', 'fm', 'MHz', 1e-6],
  ['alpha', 'alpha', '', 1],
  ['Ls_H', 'Ls', 'nH', 1e9],
  ['Q_at_half_srf', 'Q at SRF/2', '', 1],
];

const plain = (x) => (Number.isFinite(x) ? String(Number(x.toPrecision(2))) : String(x));

// A row: the name, value ± u, the unit, and the three parts of u in that unit.
function row(name, q, unit, scale) {
  return [
    name,
    withUncertainty(q.value * scale, q.u * scale),
    unit,
    plain(q.u_noise * scale),
    plain(q.u_window * scale),
    plain(q.u_cal * scale),
  ];
}

function table(caption, headings, rows, className) {
  const t = el('table', { className });
  t.createCaption().textContent = caption;
  const head = t.createTHead().insertRow();
  for (const h of headings) head.append(el('th', { scope: 'col', textContent: h }));
  const body = t.createTBody();
  for (const cells of rows) {
    const tr = body.insertRow();
    cells.forEach((c, i) =>
      tr.append(i ? el('td', { textContent: c }) : el('th', { scope: 'row', textContent: c })),
    );
  }
  const wrap = el('div', { className: 'wb-scroll' });
  wrap.append(t);
  return wrap;
}

const HEADINGS = ['quantity', 'value ± u', 'unit', 'u noise', 'u window', 'u calibration'];

export function setupCoil(section, { analyse, say, offer }) {
  const box = el('section', { id: 'wb-coil' });
  box.setAttribute('aria-labelledby', 'wb-c-title');
  box.innerHTML = VIEW;
  section.append(box);
  const sweeps = {}; // role -> { name, bytes }
  let svgUrl = null;
  let runs = 0;
  let downloads = null; // the last run's outputs, byte for byte, when it succeeded

  function args() {
    const list = ['coil'];
    for (const name of OPTIONS) {
      const value = $(`wb-c-${name}`).value.trim();
      if (!value) continue;
      if (name === 'at') {
        for (const v of value.split(/[\s;]+/).filter(Boolean)) list.push(`--at=${v}`);
      } else {
        list.push(`--${name}=${value}`);
      }
    }
    if (sweeps.open) list.push(`--open=${sweeps.open.name}`);
    if (sweeps.short) list.push(`--short=${sweeps.short.name}`);
    return [...list, sweeps.coil.name];
  }

  function clearMarks() {
    $('wb-c-error').textContent = '';
    for (const e of box.querySelectorAll('[aria-invalid]')) {
      e.removeAttribute('aria-invalid');
      e.removeAttribute('aria-describedby');
    }
    for (const r of $('wb-c-list').tBodies[0].rows) r.classList.remove('wb-bad');
  }

  // The failure where it belongs: the option's field, or the sweep it names in the list.
  function showFailure({ error, failure }) {
    $('wb-c-error').textContent = error;
    const field = failure?.option ? $(`wb-c-${failure.option.slice(2)}`) : null;
    if (field && field.tagName !== 'INPUT' && field.tagName !== 'SELECT') return;
    if (field) {
      field.setAttribute('aria-invalid', 'true');
      field.setAttribute('aria-describedby', 'wb-c-error');
    }
    for (const r of $('wb-c-list').tBodies[0].rows) {
      r.classList.toggle('wb-bad', Boolean(failure?.file) && r.dataset.file === failure.file);
    }
  }

  function fit() {
    clearMarks();
    downloads = null;
    if (sweeps.coil) {
      const files = Object.fromEntries(Object.values(sweeps).map((s) => [s.name, s.bytes]));
      const answer = analyse(args(), files);
      if (answer.status === 0) {
        if (svgUrl) URL.revokeObjectURL(svgUrl);
        svgUrl = URL.createObjectURL(new Blob([answer.downloads.svg], { type: 'image/svg+xml' }));
        render(answer.results);
        downloads = answer.downloads;
      } else {
        showFailure(answer);
        $('wb-c-results').replaceChildren();
      }
    } else {
      $('wb-c-results').replaceChildren();
    }
    for (const b of document.querySelectorAll('#wb-c-out button')) b.disabled = !downloads;
    $('wb-c-results').dataset.runs = String(++runs);
  }

  function render(report) {
    const how = report.model_forced
      ? `model ${report.model} (as asked)`
      : `model ${report.model} by BIC` +
        (report.runner_up
          ? `, runner-up ${report.runner_up} (BIC ${plain(report.bic_margin)} higher)`
          : '');
    const parts = [
      el('p', {
        className: 'wb-coil-head',
        textContent:
          `${report.file}: ${report.connection}${
            report.connection_detected ? ' (read from the data)' : ''
          }, ${report.points} points from ` +
          `${plain(report.from_Hz * 1e-6)} to ${plain(report.to_Hz * 1e-6)} MHz; ${how}.`,
      }),
    ];
    // A chip's or a small coil's L in nH, as the text report gives it.
    const small = Math.abs(report.L_H.value) < 1e-6;
    const rows = QUANTITIES.filter(([key]) => report[key]).map(([key, name, unit, scale]) =>
      key === 'L_H' && small
        ? row(name, report[key], 'nH', 1e9)
        : row(name, report[key], unit, scale),
    );
    parts.push(table('The coil (standard uncertainties)', HEADINGS, rows, 'wb-coil-values'));
    if (report.at.length) {
      const at = report.at.flatMap((p) => {
        const f = `${plain(p.f_Hz * 1e-6)} MHz`;
        return [
          row(`L_eff at ${f}`, p.L_eff_H, 'µH', 1e6),
          row(`Rs at ${f}`, p.Rs_ohm, 'Ω', 1),
          row(`Q at ${f}`, p.Q, '', 1),
        ];
      });
      parts.push(table('The model at the frequencies asked', HEADINGS, at, 'wb-coil-at'));
    }
    if (report.warnings.length) {
      const ul = el('ul', { className: 'wb-warnings' });
      for (const w of report.warnings) {
        ul.append(el('li', { textContent: `Warning: ${w.message}.` }));
      }
      parts.push(ul);
    }
    const figure = el('figure', { className: 'wb-plot' });
    figure.append(
      el('img', {
        src: svgUrl,
        alt:
          'The coil: |Z| and its phase against frequency ' +
          "with the model and the residuals, the model's L_eff and Q",
      }),
      el('figcaption', { textContent: 'The plot keplo coil --svg draws' }),
    );
    parts.push(figure);
    $('wb-c-results').replaceChildren(...parts);
  }

  function list() {
    const body = $('wb-c-list').tBodies[0];
    body.replaceChildren();
    for (const [role, label] of Object.entries(ROLES)) {
      if (!sweeps[role]) continue;
      const tr = body.insertRow();
      tr.dataset.file = sweeps[role].name;
      tr.append(el('th', { scope: 'row', textContent: label }));
      tr.insertCell().textContent = sweeps[role].name;
    }
  }

  async function take(role, file) {
    if (!file) return;
    const fallback = role === 'coil' ? 'coil.s2p' : `${role}.s2p`;
    let name = file.name.replace(/[^\w.+-]/g, '_').replace(/^\.+/, '') || fallback;
    // Two roles never share a name: the program finds each file by it.
    if (Object.entries(sweeps).some(([r, s]) => r !== role && s.name === name)) {
      name = `${role}-${name}`;
    }
    sweeps[role] = { name, bytes: new Uint8Array(await file.arrayBuffer()) };
    list();
    fit();
    say(`Read ${file.name} as ${ROLES[role]}.`);
  }

  for (const [role, button, input] of [
    ['coil', 'wb-c-choose', 'wb-c-file'],
    ['open', 'wb-c-choose-open', 'wb-c-open-file'],
    ['short', 'wb-c-choose-short', 'wb-c-short-file'],
  ]) {
    $(button).addEventListener('click', () => $(input).click());
    $(input).addEventListener('change', async () => {
      await take(role, $(input).files[0]);
      $(input).value = '';
    });
  }
  box.addEventListener('dragover', (event) => {
    event.preventDefault();
    box.classList.add('wb-drop');
  });
  box.addEventListener('dragleave', () => box.classList.remove('wb-drop'));
  box.addEventListener('drop', (event) => {
    event.preventDefault();
    box.classList.remove('wb-drop');
    take('coil', event.dataTransfer?.files?.[0]);
  });
  $('wb-c-clear').addEventListener('click', () => {
    for (const role of Object.keys(sweeps)) delete sweeps[role];
    list();
    fit();
  });
  $('wb-c-options').addEventListener('input', fit);
  $('wb-c-options').addEventListener('change', fit);

  offer('wb-c', 'coil', (format) => downloads[format]);
  return { runs: () => runs };
}
