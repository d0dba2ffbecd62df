// keplo in WebAssembly under node, for bench/versus_scipy.py: the workbench's module (the build of
// web/CMakeLists.txt's workbench_node) answers one request (cli/workbench.h) for a command line on
// files, RUNS times, and prints the median milliseconds of an answer, its status, and the
// milliseconds of the first answer. The module is loaded once and the request (the files a
// character a byte) written into its heap once, outside the clock; the clock holds the call and
// the reading of its answer out of the heap, as the page does. The first answers run in V8's
// baseline code while the engine compiles the hot functions again, optimised, in the background
// (a 1,001-point trace's first answer takes five times a later one's, and a loaded machine
// delays the optimised code by tens of answers): answers go untimed, at least two and for a
// second at least, before the timed ones, as the module's loading does. The request asks for the
// text alone, what the native command prints, so both sides do the same work; --every-format asks
// for all four outputs, as the page does.
//   node wasm_run.mjs [--every-format] WORKBENCH RUNS FILE... -- ARGUMENT...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename } from 'node:path';

const given = process.argv.slice(2);
const everyFormat = given[0] === '--every-format';
const [workbench, runs, ...rest] = everyFormat ? given.slice(1) : given;
const split = rest.indexOf('--');
const files = rest.slice(0, split);
const argv = rest.slice(split + 1);
const module = await createRequire(import.meta.url)(workbench)();
const request = JSON.stringify({
  arguments: argv,
  ...(everyFormat ? {} : { downloads: ['text'] }),
  files: Object.fromEntries(
    files.map((file) => [basename(file), readFileSync(file).toString('latin1')]),
  ),
});
const size = module.lengthBytesUTF8(request) + 1;
const at = module._malloc(size);
module.stringToUTF8(request, at, size);
const answered = () => {
  const start = performance.now();
  const answer = module.UTF8ToString(module._keplo_workbench_analyse(at));
  return [performance.now() - start, answer];
};
const [first] = answered();
const warming = performance.now();
for (let calls = 1; calls < 2 || performance.now() - warming < 1000; ++calls) answered();
const ms = [];
let answer = '';
for (let i = 0; i < Number(runs); ++i) {
  const [took, text] = answered();
  ms.push(took);
  answer = text;
}
module._free(at);
ms.sort((a, b) => a - b);
const median = ms[Math.floor(ms.length / 2)];
console.log(`${median.toFixed(3)} ${JSON.parse(answer).status} ${first.toFixed(3)}`);
