// The installable page: its manifest as Chromium reads it, and the service worker: after one visit the
// game loads and plays offline, a new build replaces the old one at the next visit, and on a host that
// sends no isolation headers the worker's own responses carry them, so the threads still run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { command, launchBrowser, openPage, root, serveSite, site, snapshot, startListening } from './harness.js';

let browser;

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A copy of the site, so that a test may change it.
function siteCopy() {
  const folder = path.join(mkdtempSync(path.join(tmpdir(), 'keyfall-web-site-')), 'site');
  cpSync(site, folder, { recursive: true });
  return folder;
}

const withWorker = { contextOptions: { serviceWorkers: 'allow' } };
// The build a site's worker caches, and the caches the page's worker holds (one per build).
const buildOf = (folder) => readFileSync(path.join(folder, 'sw.js'), 'utf8').match(/BUILD = '([0-9a-f]+)'/)[1];
const caches = (page) => page.evaluate(() => window.caches.keys());
// Until the worker has cached the whole game and controls the page.
const controlled = (page) => page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });

describe('the installable page', () => {
  test('its manifest is valid: name, full screen, portrait, the night sky, icons of the sizes it says', async () => {
    const server = await serveSite();
    const { page, context } = await openPage(browser, `${server.origin}/`, withWorker);
    const session = await context.newCDPSession(page);
    const manifest = await session.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    const data = JSON.parse(manifest.data);
    assert.equal(data.name, 'Keyfall');
    assert.equal(data.display, 'fullscreen');
    assert.equal(data.orientation, 'portrait');
    assert.equal(data.theme_color, '#0B0A2E');
    for (const icon of data.icons.filter((i) => i.type === 'image/png')) {
      const size = await page.evaluate(async (src) => {
        const bitmap = await createImageBitmap(await (await fetch(src)).blob());
        return `${bitmap.width}x${bitmap.height}`;
      }, icon.src);
      assert.equal(size, icon.sizes);
    }
    await context.close();
    server.stop();
  });

  test('after one visit the game loads and plays offline; a new build is taken at the next visit', async () => {
    const folder = siteCopy();
    const server = await serveSite(folder);
    const { page, context } = await openPage(browser, `${server.origin}/?runner`, withWorker);
    await controlled(page);
    const first = buildOf(folder);
    assert.deepEqual(await caches(page), [`keyfall-${first}`]);
    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.keyfall, null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.keyfall), 'running',
      await page.evaluate(() => window.keyfall.error));
    for (const line of ['wait 200', 'tap-part homeScene.playButton', 'wait 60', 'autoplay on', 'wait 600'])
      await command(page, line);
    const round = await snapshot(page);
    assert.equal(round.scene, 'gameScene');
    assert.ok(round.round.score > 0, 'the round plays offline');
    // A new build on the host: the page of the next visit after the worker has seen it is the new one.
    await context.setOffline(false);
    const index = path.join(folder, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('<title>Keyfall</title>', '<title>Keyfall (new)</title>'));
    execFileSync('bash', [path.join(root, 'tools/web-sw.sh'), folder]);
    const second = buildOf(folder);
    assert.notEqual(second, first);
    await page.evaluate(async () => (await navigator.serviceWorker.ready).update());
    // Until the new build's worker is the only one, and active.
    for (let tries = 0; ; tries++) {
      const workers = await Promise.all(context.serviceWorkers().map((w) => w.evaluate(() => CACHE).catch(() => null)));
      const state = await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).active?.state);
      if (workers.length === 1 && workers[0] === `keyfall-${second}` && state === 'activated') break;
      assert.ok(tries < 120, `the new worker did not take over: ${workers} ${state}`);
      await page.waitForTimeout(250);
    }
    // The next visit: the old page closed, the game opened again.
    await page.close();
    const next = await context.newPage();
    await next.goto(`${server.origin}/?runner`);
    assert.equal(await next.title(), 'Keyfall (new)');
    assert.deepEqual(await caches(next), [`keyfall-${second}`]);
    await context.close();
    server.stop();
  });

  test('on a host without the isolation headers the worker adds them: the game runs', async () => {
    const folder = siteCopy();
    const { child, match } = await startListening('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder],
      /port (\d+)/);
    const address = `http://127.0.0.1:${match[1]}/`;
    const plain = await fetch(address);
    assert.equal(plain.headers.get('cross-origin-embedder-policy'), null, 'the host sends no isolation headers');
    const { page, context } = await openPage(browser, address, withWorker);
    assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
    await page.waitForFunction(() => window.keyfall.command('state').then((s) => JSON.parse(s).frame > 0), null, { timeout: 30000, polling: 250 });
    await context.close();
    child.kill();
  });
});
