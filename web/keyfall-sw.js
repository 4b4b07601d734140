// The page's service worker: after the first visit the whole game is in the browser's cache and plays
// offline; and it gives every response it serves the cross-origin isolation headers that the game's
// threads need, so the page runs on a host that cannot send them.
//
// `make web` writes the build's id and its files in place of the two markers below: a new build is a
// new worker, which caches the new files before it takes over and then drops the old build's cache.
const BUILD = '@KEYFALL_BUILD@';
const FILES = ['./', @KEYFALL_FILES@];
const CACHE = 'keyfall-' + BUILD;
// The site's settings may change without a new build: from the network when it answers, else the copy
// of the last visit.
const SETTINGS = 'keyfall.json';

self.addEventListener('install', (event) => {
  // Each file asked for under the build's name, so no cache on the way can answer with an older one.
  event.waitUntil(caches.open(CACHE).then((cache) => Promise.all(FILES.map(async (file) => {
    const response = await fetch(`${file}?build=${BUILD}`, { cache: 'no-store' });
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    await cache.put(file, response);
  }))).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('keyfall-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The response as served, with the headers that make the page cross-origin isolated.
function isolated(response) {
  if (!response || response.type === 'opaque' || response.type === 'opaqueredirect') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

async function settings(request) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request, { cache: 'no-cache' });
    if (response.ok) await cache.put(SETTINGS, response.clone());
    else await cache.delete(SETTINGS);
    return isolated(response);
  } catch (e) {
    return isolated(await cache.match(SETTINGS)) || Response.error();
  }
}

async function fromCache(request) {
  const cache = await caches.open(CACHE);
  // The page's own options (?runner, ?log) are the same page.
  const page = request.mode === 'navigate';
  const cached = await cache.match(request, { ignoreSearch: page }) || (page && await cache.match('./'));
  return isolated(cached || await fetch(request));
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // Only the site's own files: the services' requests (the cloud, the date) go to the network as they are.
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  if (url.pathname.endsWith('/' + SETTINGS)) return event.respondWith(settings(request));
  event.respondWith(fromCache(request));
});
