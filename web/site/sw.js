// Keeps the site's files so the page works offline after one visit. The network comes first, so
// an online visit always gets the newest files (keplo.js and keplo.wasm must match); the kept
// copy answers when there is no network.

const CACHE = 'keplo-site';
const FILES = [
  './',
  'xterm.css',
  'keplo-page.js',
  'keplo-keys.mjs',
  'keplo-storage.mjs',
  'xterm.mjs',
  'keplo.js',
  'keplo.wasm',
  'icon.svg',
  'icon-192.png',
  'icon-512.png',
  'keplo.webmanifest',
  'workbench.js',
  'workbench.css',
  'workbench-table.mjs',
  'workbench-results.mjs',
  'workbench-store.mjs',
  'workbench-view.mjs',
  'workbench-trace.mjs',
  'keplo_workbench.js',
  'keplo_workbench.wasm',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(CACHE);
      try {
        const response = await fetch(request);
        if (response.ok)
          await cache.put(request.mode === 'navigate' ? './' : request, response.clone());
        return response;
      } catch (error) {
        // A link with values (?C1=...) is the page itself.
        const kept = await cache.match(request.mode === 'navigate' ? './' : request, {
          ignoreSearch: true,
        });
        if (kept) return kept;
        throw error;
      }
    })(),
  );
});
