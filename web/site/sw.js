// Keeps the site's files so the page works offline after one visit. The network comes first, so
// an online visit always gets the newest files (keplo.js and keplo.wasm must match); the kept
// copy answers when there is no network.

// The build writes the site's files and a hash of them here (web/tools/service_worker.cmake): a
// new build is a new worker, whose cache replaces the old one when it takes over.
const VERSION = 'source';
const FILES = ['./'];
const PREFIX = 'keplo-site';
const CACHE = `${PREFIX}-${VERSION}`;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      // The caches of earlier builds, and the one cache of the versions before they had a hash.
      const old = (await caches.keys()).filter((name) => name.startsWith(PREFIX) && name !== CACHE);
      await Promise.all(old.map((name) => caches.delete(name)));
      await self.clients.claim();
    })(),
  );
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
