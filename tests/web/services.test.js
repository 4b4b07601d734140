// The phone's services in the page: a share goes to the browser's share sheet with the picture of the
// screen as a JPEG and the text, or, where the browser has none (Chromium on Linux) or refuses, opens the
// service's share page in a new tab; reminders are reported unavailable, in the log only.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { command, launchBrowser, openPage, serveSite } from './harness.js';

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

const storePage = 'https://play.example.org/keyfall';
const promotion = `Play Keyfall - Starlane edition! #KeyfallStarlane ${storePage}`;

// The home screen's SHARE card at 390x844 CSS pixels.
const shareItem = [285, 483];

// The page on the real clock (the services of a run for the runner are recorders) at its home screen;
// `shareSheet` installs a share sheet that answers with that outcome ('shared' or an error's name).
async function openHome(shareSheet) {
  const opened = await openPage(browser, `${siteServer.origin}/?log`, {
    prepare: async (context) => {
      // The store page the shares link to, from the site's settings.
      await context.route('**/keyfall.json', (route) => route.fulfill({ json: { storeUrls: { googlePlay: storePage } } }));
      // The share pages are the services' own; nothing leaves this machine.
      await context.route(/^https:\/\/(twitter\.com|www\.facebook\.com)\//, (route) => route.fulfill({ body: 'share page' }));
      if (!shareSheet) return;
      await context.addInitScript((outcome) => {
        window.sharedWith = [];
        navigator.canShare = (data) => Array.isArray(data.files) && data.files.every((f) => f.type === 'image/jpeg');
        navigator.share = async (data) => {
          const files = await Promise.all((data.files || []).map(async (f) => {
            const head = Array.from(new Uint8Array(await f.slice(0, 3).arrayBuffer()));
            return { name: f.name, type: f.type, size: f.size, head };
          }));
          window.sharedWith.push({ title: data.title, text: data.text, files });
          if (outcome !== 'shared') throw new DOMException('the sheet answered so', outcome);
        };
      }, shareSheet);
    },
  });
  await opened.page.waitForFunction(() => window.keyfall.command('state').then((s) => JSON.parse(s).scene === 'homeScene'),
    null, { timeout: 30000, polling: 250 });
  // The cards are in place once the scene's entrance is over.
  await opened.page.waitForTimeout(2500);
  return opened;
}

// Touches the share item; the new tab it opened within two seconds, if any.
async function touchShare({ page, context }) {
  const tab = context.waitForEvent('page', { timeout: 2000 }).catch(() => null);
  await page.touchscreen.tap(...shareItem);
  return tab;
}

describe('sharing in the page', () => {
  test('without a share sheet the share page opens in a new tab with the text', async () => {
    const opened = await openHome(null);
    const tab = await touchShare(opened);
    assert.ok(tab, 'a tab opened');
    await tab.waitForLoadState('domcontentloaded');
    const address = new URL(tab.url());
    assert.equal(`${address.origin}${address.pathname}`, 'https://twitter.com/intent/tweet');
    assert.equal(address.searchParams.get('text'), promotion);
    assert.equal(await tab.evaluate(() => window.opener), null, 'the tab cannot reach back into the game');
    assert.deepEqual(opened.problems, []);
    await opened.context.close();
  });

  for (const [outcome, tabExpected] of [['shared', false], ['AbortError', false], ['NotAllowedError', true]]) {
    test(`the share sheet gets the picture and the text (it answers ${outcome}: ${tabExpected ? 'the page opens instead' : 'no tab'})`, async () => {
      const opened = await openHome(outcome);
      const tab = await touchShare(opened);
      const shared = await opened.page.evaluate(() => window.sharedWith);
      assert.equal(shared.length, 1);
      assert.equal(shared[0].text, promotion);
      assert.equal(shared[0].files.length, 1);
      const [picture] = shared[0].files;
      assert.equal(picture.type, 'image/jpeg');
      assert.deepEqual(picture.head, [0xFF, 0xD8, 0xFF], 'a JPEG file');
      assert.ok(picture.size > 10000, `the picture is ${picture.size} bytes`);
      assert.equal(Boolean(tab), tabExpected);
      if (tab) assert.match(tab.url(), /^https:\/\/twitter\.com\/intent\/tweet\?text=/);
      await opened.context.close();
    });
  }
});

describe('reminders in the page', () => {
  test('are reported unavailable in the log, and the player is told nothing', async () => {
    const dialogs = [];
    const opened = await openPage(browser, `${siteServer.origin}/?log`, {
      prepare: (context) => context.on('page', (p) => p.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); })),
    });
    await opened.page.waitForFunction(() => window.keyfall.command('state').then((s) => JSON.parse(s).scene === 'homeScene'),
      null, { timeout: 30000, polling: 250 });
    const lines = opened.consoleLines.filter((l) => l.startsWith('NOTIFICATIONS'));
    assert.deepEqual(lines, ['NOTIFICATIONS UNSUPPORTED: a page cannot schedule a notification for after it closes']);
    assert.deepEqual(dialogs, []);
    const state = JSON.parse(await command(opened.page, 'state'));
    assert.equal(state.popup, null);
    await opened.context.close();
  });
});
