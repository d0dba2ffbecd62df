// Remakes the page's PNG icons from site/icon.svg in headless chromium (commit the results).
// Usage: node web/tools/icons.mjs

import { readFile } from 'node:fs/promises';
import { launch } from '../test/harness.mjs';

const site = new URL('../site/', import.meta.url);
const svg = await readFile(new URL('icon.svg', site), 'utf8');
const browser = await launch();
try {
  for (const size of [192, 512]) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    await page.setContent(`<body style="margin:0"><img width="${size}" height="${size}"
      src="data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}"></body>`);
    await page.screenshot({
      path: new URL(`icon-${size}.png`, site).pathname,
      omitBackground: true,
    });
    await page.close();
  }
} finally {
  await browser.close();
}
