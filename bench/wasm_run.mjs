// keplo in WebAssembly under node, for bench/versus_scipy.py: the workbench's module (the build of
// web/CMakeLists.txt's workbench_node) runs one command line on files copied into its memory,
// RUNS times, and prints the median milliseconds of a run (the module loaded once, the files
// copied once, outside the clock), then the run's exit status.
//   node wasm_run.mjs WORKBENCH RUNS FILE... -- ARGUMENT...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename } from 'node:path';

const [workbench, runs, ...rest] = process.argv.slice(2);
const split = rest.indexOf('--');
const files = rest.slice(0, split);
const argv = rest.slice(split + 1);
const module = await createRequire(import.meta.url)(workbench)();
module.FS.mkdir('/bench');
module.FS.chdir('/bench');
for (const file of files) module.FS.writeFile(`/bench/${basename(file)}`, readFileSync(file));
const ms = [];
let status = 0;
for (let i = 0; i < Number(runs); ++i) {
  const start = performance.now();
  status = module.ccall('keplo_workbench_run', 'number', ['string'], [argv.join('\n')]);
  ms.push(performance.now() - start);
}
ms.sort((a, b) => a - b);
console.log(`${ms[Math.floor(ms.length / 2)].toFixed(3)} ${status}`);
