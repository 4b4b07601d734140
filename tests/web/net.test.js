// The page on the network: the game's cloud save, inbox and network date against a real keyfall-cloud on
// loopback (started with --cors-origin for the page), and the desktop client's limits kept by fetch: a
// redirect refused before the key goes anywhere, a reply over the size cap refused, a service that never
// answers given up after the client's time.
//   KEYFALL_CLOUD  the keyfall-cloud program (default: build/keyfall-cloud, make build)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { command, launchBrowser, openPage, root, serveSite, snapshot, startListening } from './harness.js';

const cloudProgram = process.env.KEYFALL_CLOUD || path.join(root, 'build/keyfall-cloud');
const applicationId = '0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9';
const secretKey = 'F9E8D7C6-B5A4-4392-8170-6F5E4D3C2B1A';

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

// The page in runner mode with these settings as the site's keyfall.json.
function openWithSettings(settings) {
  return openPage(browser, `${siteServer.origin}/?runner`, {
    prepare: (context) => context.route('**/keyfall.json', (route) => route.fulfill({ json: settings })),
  });
}

const cloudSettings = (base) => ({ cloud: { baseUrl: `${base}/v1/data/`, applicationId, secretKey } });

describe('the network in the page', () => {
  let cloud;
  let cloudBase;
  let database;

  before(async () => {
    database = `sqlite:${path.join(mkdtempSync(path.join(tmpdir(), 'keyfall-web-cloud-')), 'cloud.sqlite')}`;
    // A message for every player, waiting before the game's first start.
    execFileSync(cloudProgram, ['message', '--database', database, '--title', 'Welcome', '--body', 'A gift', '--id', '2',
      '--item', 'notes', '--amount', '100']);
    const started = await startListening(cloudProgram, ['serve', '--database', database, '--application-id', applicationId,
      '--secret-key', secretKey, '--listen', '127.0.0.1:0', '--cors-origin', siteServer.origin], /listening on ([\d.]+:\d+)/);
    cloud = started.child;
    cloudBase = `http://${started.match[1]}`;
  });

  after(() => cloud?.kill());

  async function savedRecords(player) {
    const where = encodeURIComponent(`PlayerID = '${player}'`);
    const reply = await fetch(`${cloudBase}/v1/data/GameData?where=${where}`,
      { headers: { 'application-id': applicationId, 'secret-key': secretKey } });
    assert.equal(reply.status, 200);
    return (await reply.json()).data;
  }

  test('the save is created, updated after a round, a message arrives, and the date is the service\'s', async () => {
    const { page, context, problems, consoleLines } = await openWithSettings({ timeServiceUrl: `${cloudBase}/time`, ...cloudSettings(cloudBase) });
    await command(page, 'wait 130');
    await command(page, 'wait-net 3000');
    const home = await snapshot(page);
    const player = home.player.gameCenterID;
    assert.equal(home.cloud.userObjectID, player);
    assert.ok(home.cloud.requests.some((r) => r.method === 'POST' && r.table === 'GameData' && r.status === 200),
      JSON.stringify(home.cloud.requests));
    assert.ok(home.cloud.requests.some((r) => r.table === 'Messages' && r.status === 200), JSON.stringify(home.cloud.requests));
    assert.equal(home.player.messageCount, 2, 'the waiting message arrived');
    // The runner's device clock says 2024-01-01; the service's date is today's, in the year its dates
    // always count as.
    assert.equal(home.dateStatus, 'dateRetrieved');
    assert.match(home.player.lastDate, /^2015-/);
    let records = await savedRecords(player);
    assert.equal(records.length, 1);
    assert.equal(home.cloud.objectID, records[0].objectId);

    for (const line of ['tap-part homeScene.playButton', 'wait 60', 'autoplay on', 'wait 600', 'autoplay off', 'wait 900', 'wait-net 3000'])
      await command(page, line);
    const over = await snapshot(page);
    assert.equal(over.scene, 'gameOverScene');
    assert.ok(over.cloud.requests.some((r) => r.method === 'PUT' && r.table === 'GameData' && r.status === 200),
      JSON.stringify(over.cloud.requests));
    records = await savedRecords(player);
    const uploaded = JSON.parse(records[0].PlayerData);
    assert.equal(uploaded.totalGamesPlayed, 1);
    assert.equal(uploaded.notes, over.player.notes);
    // Nothing of the exchange in the console: no key, no id, no address.
    for (const secret of [secretKey, player, cloudBase])
      assert.ok(!consoleLines.some((l) => l.includes(secret)), `the console shows ${secret}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the desktop client's limits in the page", () => {
  let server;
  let base;
  const seen = [];

  before(async () => {
    // A cloud that misbehaves, by the first part of the path; it answers the page's preflights.
    server = http.createServer((request, response) => {
      const cors = { 'Access-Control-Allow-Origin': siteServer.origin, 'Vary': 'Origin' };
      if (request.method === 'OPTIONS') {
        response.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'GET, POST, PUT',
          'Access-Control-Allow-Headers': 'application-id, secret-key, application-type, content-type' });
        return response.end();
      }
      const kind = request.url.split('/')[1];
      seen.push({ kind, secret: request.headers['secret-key'], cookie: request.headers.cookie, referer: request.headers.referer });
      if (kind === 'redirect') {
        response.writeHead(307, { ...cors, Location: `/elsewhere${request.url}` });
        return response.end();
      }
      if (kind === 'big') {
        // Past the client's 1 MiB, in chunks, with no length announced.
        response.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        const chunk = Buffer.alloc(64 * 1024, 0x20);
        for (let i = 0; i < 20; i++) response.write(chunk);
        return response.end('{}');
      }
      if (kind === 'silent') {
        // Headers, then nothing: the whole exchange is over time, not only the connection.
        response.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        response.write(' ');
        request.on('close', () => seen.push({ kind: 'silent-closed' }));
        return;
      }
      response.writeHead(404, cors);
      response.end();
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}`;
  });

  after(() => server?.close());

  // The first request of the cloud client (the player's record) against one kind of misbehaviour.
  async function firstRequest(kind, frames = 3000) {
    const { page, context } = await openWithSettings(cloudSettings(`${base}/${kind}`));
    const started = Date.now();
    await command(page, 'wait 130');
    await command(page, `wait-net ${frames}`);
    const state = await snapshot(page);
    await context.close();
    return { requests: state.cloud.requests, seconds: (Date.now() - started) / 1000 };
  }

  test('a redirect is a failed request, and the key goes nowhere else', async () => {
    const { requests } = await firstRequest('redirect');
    assert.deepEqual(requests[0], { method: 'GET', table: 'GameData', status: 0 });
    assert.ok(seen.some((s) => s.kind === 'redirect' && s.secret === secretKey), 'the request itself carried the key');
    assert.ok(!seen.some((s) => s.kind === 'elsewhere'), 'the redirect was not followed');
    assert.ok(!seen.some((s) => s.cookie || s.referer), 'no cookie, no referrer');
  });

  test('a reply larger than allowed is a failed request', async () => {
    const { requests } = await firstRequest('big');
    assert.deepEqual(requests[0], { method: 'GET', table: 'GameData', status: 0 });
    assert.ok(seen.some((s) => s.kind === 'big'), 'the request reached the service');
  });

  test('a service that stops answering is given up after the client\'s 10 s, and the connection closed', async () => {
    const { requests, seconds } = await firstRequest('silent', 4000);
    assert.deepEqual(requests[0], { method: 'GET', table: 'GameData', status: 0 });
    assert.ok(seconds >= 9.5, `gave up after ${seconds} s`);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.ok(seen.some((s) => s.kind === 'silent-closed'), 'the page closed the connection');
  });
});
