// The page's side of the game's HTTP client (src/web/FetchHttpClient.cpp), included in the program's JS
// (emcc --pre-js): each request the game's thread hands over is one fetch() on the page's thread, under
// the desktop client's rules:
//   - the whole exchange, the body included, within the request's time: an AbortController;
//   - the body read as a stream and given up past the request's size cap (a reply too large, not a
//     shortened one);
//   - a request that follows no redirect gets redirect: "error" (the cloud's key must never reach
//     another host); one that follows them may not be taken from https to http;
//   - no cookies, no referrer, nothing cached;
//   - never a URL, a header or a body in the console, as the desktop logs none.
// The outcome goes back through keyfall_http_done: 1 a reply (any status), 2 a reply over the cap,
// 0 no reply, with a reason.
//
// The site's settings: keyfall.json beside the page, when the host puts one there, is the game's settings
// file (its time service and cloud addresses and keys, docs/web.md), read before the game starts.
Module.preRun = (Module.preRun || []).concat([function () {
  addRunDependency('keyfall-settings');
  ENV.XDG_CONFIG_HOME = '/config';
  fetch('keyfall.json', { cache: 'no-cache', credentials: 'same-origin' }).then(function (response) {
    if (!response.ok) return null;
    return response.text();
  }).then(function (text) {
    if (text === null) return;
    FS.mkdirTree('/config/keyfall');
    FS.writeFile('/config/keyfall/keyfall.json', text);
  }).catch(function () {
    // No settings file to be had (offline before the first visit): the built-in defaults.
  }).finally(function () { removeRunDependency('keyfall-settings'); });
}]);

Module.keyfallNet = (function () {
  'use strict';
  const net = {};
  const controllers = new Map();

  function done(id, outcome, status, bytes, error) {
    const body = bytes && bytes.length ? _malloc(bytes.length) : 0;
    if (body) HEAPU8.set(bytes, body);
    const reason = error ? _malloc(lengthBytesUTF8(error) + 1) : 0;
    if (reason) stringToUTF8(error, reason, lengthBytesUTF8(error) + 1);
    try {
      _keyfall_http_done(id, outcome, status, body, body ? bytes.length : 0, reason);
    } finally {
      if (body) _free(body);
      if (reason) _free(reason);
    }
  }

  // The body within the cap, or null once it grows past it.
  async function readCapped(response, maxBytes) {
    const declared = Number(response.headers.get('content-length'));
    if (declared > maxBytes) return null;
    if (!response.body) return new Uint8Array(0);
    const reader = response.body.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) break;
      total += value.length;
      if (total > maxBytes) {
        reader.cancel().catch(function () {});
        return null;
      }
      chunks.push(value);
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return bytes;
  }

  async function transfer(id, request, body, controller, timedOut) {
    try {
      const response = await fetch(request.url, {
        method: request.method,
        headers: request.headers,
        body: body,
        redirect: request.follow ? 'follow' : 'error',
        signal: controller.signal,
        credentials: 'omit',
        cache: 'no-store',
        referrerPolicy: 'no-referrer',
      });
      if (request.follow && response.redirected && request.url.startsWith('https:') && !response.url.startsWith('https:'))
        return done(id, 0, 0, null, 'a redirect left the secure address');
      const bytes = await readCapped(response, request.maxBytes);
      if (!bytes) {
        controller.abort();
        return done(id, 2, 0, null, 'the reply is larger than allowed');
      }
      done(id, 1, response.status, bytes, null);
    } catch (e) {
      if (controller.cancelled) return;
      // fetch() says only "Failed to fetch" for a refused connection, a CORS refusal or a redirect
      // refused: the reason stays as plain as that, and never names the address.
      done(id, 0, 0, null, timedOut() ? 'the request timed out' : 'the request failed (' + (e && e.name) + ')');
    }
  }

  net.send = function (id, metaPointer, bodyPointer, bodyLength) {
    const request = JSON.parse(UTF8ToString(metaPointer));
    _free(metaPointer);
    let body = null;
    if (bodyPointer) {
      // The heap is shared memory, which fetch() does not take: copy the bytes out first.
      body = HEAPU8.slice(bodyPointer, bodyPointer + bodyLength);
      _free(bodyPointer);
    }
    const controller = new AbortController();
    let late = false;
    const timer = setTimeout(function () {
      late = true;
      controller.abort();
    }, request.timeout);
    controllers.set(id, controller);
    transfer(id, request, body, controller, function () { return late; }).finally(function () {
      clearTimeout(timer);
      controllers.delete(id);
    });
  };

  net.cancel = function (id) {
    const controller = controllers.get(id);
    if (!controller) return;
    controller.cancelled = true;
    controller.abort();
  };

  return net;
})();
