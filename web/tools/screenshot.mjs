// Remakes the README's pictures of the page in headless chromium, after the worked example:
// docs/keplo-web.png (a desktop window), docs/keplo-phone-portrait.png and
// docs/keplo-phone-landscape.png (a 390 x 844 phone with touch, upright and sideways).
// Usage (after make web): node web/tools/screenshot.mjs [FOLDER]

import { launch, openPage, startServer, waitForText } from '../test/harness.mjs';

const folder = process.argv[2] ?? new URL('../../docs/', import.meta.url).pathname;
const WORKED_EXAMPLE = ['c11000', 'f1500.8', 'a120', 'c22000', 'f2355', 'a220'];
const PHONE = { hasTouch: true, isMobile: true, deviceScaleFactor: 2 };
const SHOTS = [
  ['keplo-web.png', { viewport: { width: 1000, height: 700 } }],
  ['keplo-phone-portrait.png', { viewport: { width: 390, height: 844 }, ...PHONE }],
  ['keplo-phone-landscape.png', { viewport: { width: 844, height: 390 }, ...PHONE }],
];

const server = await startServer();
const browser = await launch();
try {
  for (const [name, options] of SHOTS) {
    const { context, page } = await openPage(browser, server.url, options);
    for (const entry of WORKED_EXAMPLE) {
      await page.keyboard.type(entry);
      await page.keyboard.press('Enter');
    }
    await waitForText(page, 'L  =  99.996 uH');
    await page.screenshot({ path: `${folder}/${name}` });
    console.log(`wrote ${folder}/${name}`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
