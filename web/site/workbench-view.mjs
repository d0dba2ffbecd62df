// The workbench's markup, added to the page beside the form (index.html keeps only the links to
// the two views), and the views' links in the page's header.

const VIEW = `
<h2 id="wb-title">Workbench: <code>keplo fit</code> in the page</h2>
<p class="wb-intro">Type or paste the measurements (a spreadsheet's cells, any separator and
  decimal mark <code>keplo fit</code> reads, headings with units such as <code>C [nF]</code>), or
  drop a CSV file on the table. The fit runs as you type, computed by the same program as the
  command.</p>
<section id="wb-measurements" aria-labelledby="wb-m-title">
  <h3 id="wb-m-title">Measurements</h3>
  <div class="wb-buttons">
    <button type="button" id="wb-add-row">Add a line</button>
    <button type="button" id="wb-add-u"
      title="Columns uC, uf, uA: each point's own standard uncertainty">Add uncertainty
      columns</button>
    <button type="button" id="wb-choose">Choose a file&hellip;</button>
    <input type="file" id="wb-file" accept=".csv,.tsv,.txt,text/csv,text/plain" hidden>
    <button type="button" id="wb-save-table">Download table</button>
    <button type="button" id="wb-link">Link to this fit</button>
    <button type="button" id="wb-clear">Clear&hellip;</button>
  </div>
  <input type="text" id="wb-link-text" readonly hidden aria-label="Link to this fit">
  <div class="wb-scroll">
    <table id="wb-table" aria-label="Measurements: line 1 holds the column names"></table>
  </div>
  <p id="wb-error"></p>
</section>
<fieldset id="wb-options">
  <legend>Tolerances (one standard uncertainty) and predictions</legend>
  <label>capacitors <input id="wb-tol-c" placeholder="e.g. 1%" size="7" autocomplete="off"></label>
  <label>frequencies <input id="wb-tol-f" placeholder="e.g. 100ppm" size="7" autocomplete="off"></label>
  <label>depths <input id="wb-tol-a" placeholder="e.g. 0.5dB" size="7" autocomplete="off"></label>
  <label>notch with C <input id="wb-at" placeholder="e.g. 330pF" size="10" autocomplete="off"></label>
  <label>C for the notch at f
    <input id="wb-for" placeholder="e.g. 455kHz" size="10" autocomplete="off"></label>
</fieldset>
<p id="wb-status" role="status" aria-live="polite"></p>
<section aria-labelledby="wb-r-title">
  <h3 id="wb-r-title">Results</h3>
  <div id="wb-out" class="wb-buttons" role="group" aria-label="The results as files">
    <button type="button" id="wb-copy" disabled>Copy results as text</button>
    <button type="button" id="wb-get-text" disabled>Download text</button>
    <button type="button" id="wb-get-json" disabled>Download JSON</button>
    <button type="button" id="wb-get-csv" disabled>Download CSV</button>
    <button type="button" id="wb-get-svg" disabled>Download SVG</button>
  </div>
  <div id="wb-results"></div>
</section>
<p id="wb-said" class="for-readers" aria-live="polite"></p>`;

export function buildView() {
  const section = document.createElement('section');
  Object.assign(section, { id: 'workbench', hidden: true });
  section.setAttribute('aria-labelledby', 'wb-title');
  section.innerHTML = VIEW;
  document.querySelector('main').append(section);
  if (!document.getElementById('views')) {
    const nav = document.createElement('nav');
    nav.id = 'views';
    nav.setAttribute('aria-label', 'Views');
    nav.innerHTML = '<a href="#">Form</a> <a href="#workbench">Workbench</a>';
    document.querySelector('header').append(nav);
  }
}
