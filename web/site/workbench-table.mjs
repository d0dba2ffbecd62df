// The workbench's table of measurements: a grid of text cells, a heading row and a row per line of
// the file keplo fit reads. The page never reads a number: the grid is written out a line a row,
// the cells separated by semicolons (where keplo fit also takes decimal commas), and keplo fit
// says what it makes of them.

export const DEFAULT_HEADINGS = ['C [pF]', 'f [kHz]', 'A [dB]'];
export const UNCERTAINTY_HEADINGS = ['uC [pF]', 'uf [kHz]', 'uA [dB]'];
const MIN_ROWS = 4;

// A clipboard's or a file's text as rows of cells, to fill the grid for editing. Spreadsheets put
// tabs between cells; a text file may use any separator keplo fit reads, tried in the order in
// which one excludes the next (a semicolon table keeps its decimal commas). Quotes group a cell.
export function splitText(text) {
  const lines = text.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n');
  const body = lines.filter((line) => line.trim() && !line.trimStart().startsWith('#'));
  const uses = (c) => body.some((line) => line.includes(c));
  const separator = uses('\t') ? '\t' : uses(';') ? ';' : uses(',') ? ',' : ' ';
  const comment = (line) => line.trimStart().startsWith('#');
  return lines.map((line) => (comment(line) ? [line] : splitLine(line, separator)));
}

// Blanks separate less plainly: a heading's unit in brackets stays with its name (C (nF)).
const BLANK_CELL = /"[^"]*"|[^\s"]+(?:\s*[[(][^\])]*[\])])?/g;

function splitLine(line, separator) {
  if (separator === ' ') return line.match(BLANK_CELL) ?? [];
  const cells = [];
  let cell = '';
  let quoted = false;
  for (const c of line) {
    if (c === '"') quoted = !quoted;
    if (!quoted && c === separator) {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += c;
    }
  }
  cells.push(cell.trim());
  return cells;
}

export class TableModel {
  constructor(state) {
    this.headings = state?.headings?.length ? [...state.headings] : [...DEFAULT_HEADINGS];
    this.rows = (state?.rows ?? []).map((row) => [...row]);
    this.source = state?.source ?? null; // a file's own text, given to keplo fit until edited
    this.pad();
  }

  get columns() {
    return this.headings.length;
  }

  // Every row as wide as the headings, and a few empty rows to type into.
  pad() {
    for (const row of this.rows) {
      while (row.length > this.columns) this.headings.push('');
      while (row.length < this.columns) row.push('');
    }
    let empty = 0;
    for (let i = this.rows.length - 1; i >= 0 && this.rows[i].every((c) => !c); --i) ++empty;
    while (this.rows.length < MIN_ROWS || empty < 1) {
      this.rows.push(Array(this.columns).fill(''));
      ++empty;
    }
  }

  // Text from the clipboard or a file, from the heading row when it starts with a column name,
  // otherwise at the given cell (row -1 is the heading row).
  fill(text, row, column) {
    this.source = null;
    const lines = splitText(text);
    const named = /^[a-z]/i.test(lines[0]?.[0] ?? '') && !lines[0][0].startsWith('#');
    if (row < 0 && !named) row = 0;
    for (const [i, cells] of lines.entries()) {
      const r = row + i;
      if (r < 0) {
        cells.forEach((cell, j) => {
          this.headings[column + j] = cell;
        });
        continue;
      }
      while (this.rows.length <= r) this.rows.push([]);
      cells.forEach((cell, j) => {
        this.rows[r][column + j] = cell;
      });
    }
    for (const row_ of this.rows) for (let j = 0; j < row_.length; ++j) row_[j] ??= '';
    for (let j = 0; j < this.headings.length; ++j) this.headings[j] ??= '';
    this.pad();
  }

  // A whole file: its line 1 in the heading row (whatever it holds, so that the grid's line
  // numbers stay the file's), and a row for each line after it.
  replace(text) {
    this.source = text;
    const lines = splitText(text);
    this.headings = lines.shift() ?? [...DEFAULT_HEADINGS];
    this.rows = lines;
    this.pad();
  }

  addUncertainties() {
    this.source = null;
    for (const heading of UNCERTAINTY_HEADINGS) {
      if (!this.headings.includes(heading)) {
        this.headings.push(heading);
        for (const row of this.rows) row.push('');
      }
    }
  }

  // The file keplo fit reads: line 1 the headings, line N+1 row N, the cells separated by
  // semicolons (which keep both decimal commas and empty cells; a cell holding one is quoted);
  // an empty row an empty line, and the empty rows at the end left out.
  fileText() {
    if (this.source !== null) return this.source;
    const used = (h, j) => (h || this.rows.some((r) => r[j]) ? j + 1 : 0);
    const width = Math.max(...this.headings.map(used));
    const text = (c) => (c.includes(';') && !/^".*"$/.test(c) ? `"${c}"` : c);
    const line = (cells) =>
      cells.every((c) => !c) ? '' : cells.slice(0, width).map(text).join(';');
    const lines = [line(this.headings), ...this.rows.map(line)];
    while (lines.length > 1 && !lines[lines.length - 1]) lines.pop();
    return `${lines.join('\n')}\n`;
  }

  isEmpty() {
    return this.rows.every((row) => row.every((c) => !c.trim()));
  }

  state() {
    return {
      headings: [...this.headings],
      rows: this.rows.map((r) => [...r]),
      source: this.source,
    };
  }
}

// The grid on the page: one text field a cell, labelled with its row and heading for a screen
// reader; Enter goes down a row, paste of several cells fills from the cell pasted into.
export function renderGrid(table, model, changed) {
  const head = document.createElement('thead');
  const headRow = head.insertRow();
  headRow.append(
    Object.assign(document.createElement('th'), {
      textContent: '1',
      scope: 'col',
      title: 'line 1: the column names',
    }),
  );
  model.headings.forEach((heading, j) => {
    const th = document.createElement('th');
    th.scope = 'col';
    th.append(cellInput(heading, `heading ${j + 1}`, -1, j));
    headRow.append(th);
  });
  const body = document.createElement('tbody');
  model.rows.forEach((row, i) => {
    const tr = body.insertRow();
    tr.dataset.line = String(i + 2);
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = String(i + 2);
    tr.append(th);
    row.forEach((cell, j) => {
      const td = tr.insertCell();
      td.append(cellInput(cell, `line ${i + 2}, ${model.headings[j] || `column ${j + 1}`}`, i, j));
    });
  });
  table.replaceChildren(head, body);

  function cellInput(value, label, row, column) {
    const input = document.createElement('input');
    Object.assign(input, { type: 'text', value, autocomplete: 'off', spellcheck: false });
    input.setAttribute('aria-label', label);
    input.dataset.row = String(row);
    input.dataset.column = String(column);
    input.inputMode = row < 0 ? 'text' : 'decimal';
    input.addEventListener('input', () => {
      model.source = null;
      if (row < 0) model.headings[column] = input.value;
      else model.rows[row][column] = input.value;
      changed({ grew: row === model.rows.length - 1 && input.value !== '' });
    });
    input.addEventListener('paste', (event) => {
      const text = event.clipboardData?.getData('text/plain') ?? '';
      if (!/[\t\n]/.test(text.replace(/\n$/, ''))) return; // one cell: the browser pastes it
      event.preventDefault();
      model.fill(text, row, column);
      changed({ rebuilt: true, focus: [row, column] });
    });
    input.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.shiftKey || event.altKey || event.ctrlKey) return;
      event.preventDefault();
      focusCell(table, row + 1, column);
    });
    return input;
  }
}

export function focusCell(table, row, column) {
  table.querySelector(`input[data-row="${row}"][data-column="${column}"]`)?.focus();
}
