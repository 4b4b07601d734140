// The page on a phone with a notch and a home indicator: the browser's safe-area insets (here 47 and 34
// CSS pixels at 390x844, set through Chromium's emulation) keep the game's canvas, and so its layout,
// between them, the night sky's colour above and below, as the desktop runner's --safe-area shows it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { command, launchBrowser, serveSite } from './harness.js';

let siteServer;
let browser;

before(async () => {
  siteServer = await serveSite();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  siteServer?.stop();
});

test('the game is laid out between the insets, the bands in the night sky\'s colour', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, deviceScaleFactor: 1,
    serviceWorkers: 'block' });
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  await session.send('Emulation.setSafeAreaInsetsOverride', { insets: { top: 47, bottom: 34, left: 0, right: 0 } });
  await page.goto(`${siteServer.origin}/?runner`);
  await page.waitForFunction(() => document.documentElement.dataset.keyfall === 'running', null, { timeout: 60000 });
  const box = await page.evaluate(() => {
    const r = document.getElementById('keyfall').getBoundingClientRect();
    return [r.top, r.height];
  });
  assert.deepEqual(box, [47, 763]);
  await command(page, 'wait 200');
  await command(page, 'screenshot /tmp/safe.png');
  // The game's own picture is the area between the insets (a PNG's width and height, bytes 16 to 23).
  const size = await page.evaluate(() => {
    const png = window.keyfall.readFile('/tmp/safe.png');
    const view = new DataView(png.buffer, png.byteOffset);
    return [view.getUint32(16), view.getUint32(20)];
  });
  assert.deepEqual(size, [390, 763]);
  const bands = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bands, 'rgb(11, 10, 46)');
  // A touch on play (at 195, 323 of the game's 390x763 picture) starts a round: touches land in the
  // moved canvas.
  await page.touchscreen.tap(195, 47 + 323);
  await command(page, 'wait 120');
  const state = JSON.parse(await command(page, 'state'));
  assert.equal(state.scene, 'gameScene');
  await context.close();
});
