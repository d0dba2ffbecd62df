import { startServer, launch } from './harness.mjs';
const server = await startServer();
const browser = await launch();
const page = await (await browser.newContext()).newPage();
page.on('pageerror', (e) => console.log('pageerror:', e.message, e.stack));
await page.goto(`${server.url}`);
const r = await page.evaluate(async () => {
  const { default: c } = await import('./keplo_workbench.js');
  const m = await c();
  const out = [];
  try { m.FS.mkdir('/workbench'); m.FS.chdir('/workbench'); } catch (e) { out.push('mkdir ' + e.errno); }
  m.FS.writeFile('/workbench/p.csv', '1000,500\n2000,400\n');
  const s = m.ccall('keplo_workbench_run', 'number', ['string'], ['fit\np.csv']);
  out.push(s);
  try { out.push(new TextDecoder().decode(m.FS.readFile('/workbench/.stdout'))); } catch (e) { out.push('read ' + e.errno); }
  out.push(m.FS.readdir('/workbench').join(' '));
  return out;
});
console.log(r);
await browser.close(); server.close();
