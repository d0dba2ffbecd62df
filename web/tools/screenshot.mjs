// Remakes docs/keplo-web.png: the page in headless chromium right after the worked example.
// Usage (after make web): node web/tools/screenshot.mjs [OUTPUT]

import { launch, openPage, startServer, waitForText } from '../test/harness.mjs';

const output = process.argv[2] ?? new URL('../../docs/keplo-web.png', import.meta.url).pathname;
const WORKED_EXAMPLE = ['c11000', 'f1500.8', 'a120', 'c22000', 'f2355', 'a220'];

const server = await startServer();
const browser = await launch();
try {
  const { page } = await openPage(browser, server.url, { viewport: { width: 1000, height: 700 } });
  for (const entry of WORKED_EXAMPLE) {
    await page.keyboard.type(entry);
    await page.keyboard.press('Enter');
  }
  await waitForText(page, 'L  =  99.996 uH');
  await page.screenshot({ path: output });
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  server.close();
}
