// Remakes docs/keplo-workbench.png: the workbench after pasting the README's table with decimal
// commas and quoted cells, in headless chromium. Usage: node web/tools/workbench-screenshot.mjs
import { launch, startServer } from '../test/harness.mjs';

const OUT = new URL('../../docs/keplo-workbench.png', import.meta.url).pathname;
const TABLE =
  'C [pF];f [kHz];A [dB]\n1000;502,37;51,4\n"2200";340,5;48\n470;720,1;50\n' + '330;850;49\n';

const server = await startServer();
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1500 } });
  await page.goto(`${server.url}#workbench`);
  await page.waitForSelector('#workbench[data-ready="true"]');
  await page.focus('#wb-table input[data-row="-1"][data-column="0"]');
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.activeElement.dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
    );
  }, TABLE);
  await page.fill('#wb-at', '330pF');
  await page.waitForSelector('.wb-predictions');
  await page.waitForFunction(() => document.querySelector('.wb-plot img')?.complete);
  await page.locator('#wb-table input[data-row="0"][data-column="1"]').focus();
  await page.screenshot({ path: OUT, clip: { x: 0, y: 0, width: 1100, height: 1500 } });
  console.log(`wrote ${OUT}`);
} finally {
  await browser.close();
  server.close();
}
