#!/usr/bin/env node
// The site's static server: serves build-web/site (or the folder named) on localhost, compressed
// (brotli or gzip, as the browser accepts, made once per file and kept), with an ETag so a visit
// after the first fetches only what changed.
// Usage: node web/serve.mjs [FOLDER] [PORT]     (defaults: build-web/site, 8000)

import { createServer } from 'node:http';
import { readFile, readdir, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { brotliCompressSync, gzipSync, constants } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
};
const COMPRESSIBLE = new Set([
  '.html',
  '.js',
  '.mjs',
  '.css',
  '.wasm',
  '.svg',
  '.webmanifest',
  '.json',
]);

// One file's bytes and its compressed forms, made once (a request that comes meanwhile waits for
// the same work) and remade when the file changes.
async function load(cache, file) {
  const info = await stat(file);
  if (!info.isFile()) throw new Error('not a file');
  const tag = `"${info.size.toString(36)}-${info.mtimeMs.toString(36)}"`;
  const kept = cache.get(file);
  if (kept?.tag === tag) return kept.entry;
  const entry = (async () => {
    const body = await readFile(file);
    const made = { tag, body, type: TYPES[extname(file)] ?? 'application/octet-stream' };
    if (COMPRESSIBLE.has(extname(file))) {
      made.br = brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
      made.gzip = gzipSync(body, { level: 9 });
    }
    return made;
  })();
  cache.set(file, { tag, entry });
  entry.catch(() => cache.delete(file));
  return entry;
}

function pickEncoding(entry, accepted = '') {
  if (entry.br && /\bbr\b/.test(accepted)) return 'br';
  if (entry.gzip && /\bgzip\b/.test(accepted)) return 'gzip';
  return null;
}

// Serves the folder's files and nothing else; port 0 lets the system choose.
export async function startServer(root, port = 0, host = '127.0.0.1') {
  const base = resolve(root);
  const cache = new Map();
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = normalize(join(base, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(base)) {
      response.writeHead(403).end();
      return;
    }
    let entry;
    try {
      entry = await load(cache, file);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found\n');
      return;
    }
    const headers = {
      'Content-Type': entry.type,
      ETag: entry.tag,
      'Cache-Control': 'no-cache',
      Vary: 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    if (request.headers['if-none-match'] === entry.tag) {
      response.writeHead(304, headers).end();
      return;
    }
    const encoding = pickEncoding(entry, request.headers['accept-encoding']);
    if (encoding) headers['Content-Encoding'] = encoding;
    const body = encoding ? entry[encoding] : entry.body;
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  await new Promise((done) => server.listen(port, host, done));
  // The site is compressed ahead of the first visit, which then waits for none of it.
  readdir(base)
    .then((names) =>
      Promise.all(names.map((name) => load(cache, join(base, name)).catch(() => {}))),
    )
    .catch(() => {});
  return { url: `http://${host}:${server.address().port}/`, close: () => server.close() };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? fileURLToPath(new URL('../build-web/site', import.meta.url));
  const { url } = await startServer(root, Number(process.argv[3] ?? 8000), 'localhost');
  console.log(`Keplo at ${url} (Ctrl+C stops the server)`);
}
