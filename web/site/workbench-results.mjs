// The fit's results as HTML tables, from the JSON keplo fit writes: each number as the command
// computed it, shown with its uncertainty to two significant digits as the text report does.

// "97.88 ± 0.95": the uncertainty to two significant digits, the value to the same place.
export function withUncertainty(value, u) {
  if (!Number.isFinite(value)) return String(value);
  if (!Number.isFinite(u) || u <= 0) return plain(value);
  const place = Math.floor(Math.log10(u)) - 1;
  const digits = Math.max(0, -place);
  const round = (x) =>
    digits > 0 ? x.toFixed(digits) : String(Math.round(x / 10 ** place) * 10 ** place);
  return `${round(value)} ± ${round(u)}`;
}

function plain(value, significant = 6) {
  return Number.isFinite(value) ? String(Number(value.toPrecision(significant))) : String(value);
}

function element(tag, properties = {}, children = []) {
  const e = Object.assign(document.createElement(tag), properties);
  e.append(...children);
  return e;
}

function table(caption, headings, rows, className) {
  const head = element('thead', {}, [
    element(
      'tr',
      {},
      headings.map((h) => element('th', { scope: 'col', textContent: h })),
    ),
  ]);
  const cell = (c, i) =>
    i === 0 ? element('th', { scope: 'row', textContent: c }) : element('td', { textContent: c });
  const body = element(
    'tbody',
    {},
    rows.map((cells) => element('tr', {}, cells.map(cell))),
  );
  const t = element('table', { className }, [
    element('caption', { textContent: caption }),
    head,
    body,
  ]);
  // A table wider than the page scrolls in its box, which the keyboard can reach to scroll it.
  const box = element('div', { className: 'wb-scroll', tabIndex: 0 }, [t]);
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', caption);
  return box;
}

const pair = (q) => (q ? withUncertainty(q.value, q.u) : '');

function coilRows(fit) {
  const rows = [
    ['L', pair(fit.L_uH), 'uH'],
    ['Co', pair(fit.Co_pF), 'pF'],
    ['SRF', pair(fit.SRF_kHz), 'kHz'],
  ];
  const interval = fit.SRF_interval_kHz;
  if (interval) {
    const high = interval.high === null || interval.high === undefined ? 'above' : '';
    rows.push([
      'SRF 95 % interval',
      high
        ? `above ${plain(interval.low, 4)}`
        : `${plain(interval.low, 4)} to ${plain(interval.high, 4)}`,
      'kHz',
    ]);
  }
  rows.push(['correlation of L and Co', fit.correlation_L_Co.toFixed(3), '']);
  rows.push([
    'reduced χ²',
    fit.chi2_reduced === null || fit.chi2_reduced === undefined
      ? 'none'
      : plain(fit.chi2_reduced, 3),
    '',
  ]);
  return rows;
}

function pointRows(points) {
  return points.map((p) => [
    plain(p.C_pF),
    plain(p.f_kHz),
    p.A_dB === null || p.A_dB === undefined ? '' : plain(p.A_dB),
    plain(p.f_fit_kHz, 6),
    plain(p.residual_ppm, 5),
    plain(p.residual_sigma, 3),
    p.outlier ? 'outlier' : '',
    pair(p.Rp_ohm),
    pair(p.X_ohm),
    pair(p.Q),
    pair(p.Rs_ohm),
  ]);
}

function predictionRows(predictions) {
  return predictions.map((p) =>
    typeof p.C_pF === 'number'
      ? [`notch with C = ${plain(p.C_pF)} pF`, `f = ${pair(p.f_kHz)} kHz`]
      : [`capacitor for f = ${plain(p.f_kHz)} kHz`, `C = ${pair(p.C_pF)} pF`],
  );
}

// The results section's content for one fit.
export function renderFit(container, fit, svgUrl) {
  const parts = [
    table(
      `Coil from ${fit.points.length} measurements`,
      ['quantity', 'value ± u', 'unit'],
      coilRows(fit),
      'wb-coil',
    ),
  ];
  if (fit.warnings?.length) {
    parts.push(
      element(
        'ul',
        { className: 'wb-warnings' },
        fit.warnings.map((w) => element('li', { textContent: `Warning: ${w}.` })),
      ),
    );
  }
  parts.push(
    table(
      'Each measurement',
      [
        'C/pF',
        'f/kHz',
        'A/dB',
        'f fit/kHz',
        'residual/ppm',
        'residual/σ',
        'flag',
        'Rp/Ω',
        'X/Ω',
        'Q',
        'Rs/Ω',
      ],
      pointRows(fit.points),
      'wb-points',
    ),
  );
  if (fit.predictions?.length) {
    parts.push(
      table('Predictions', ['asked', 'answer'], predictionRows(fit.predictions), 'wb-predictions'),
    );
  }
  if (svgUrl) {
    parts.push(
      element('figure', { className: 'wb-plot' }, [
        element('img', {
          src: svgUrl,
          alt:
            'The fit: 1/f² against C with error bars, the line ' +
            'down to -Co, the residuals and the notch each point predicts',
        }),
        element('figcaption', { textContent: 'The plot keplo fit --svg draws' }),
      ]),
    );
  }
  container.replaceChildren(...parts);
}
