// The web build in Debian's Chromium, driven through playwright-core: the page reaches the home screen,
// looks like the desktop's headless run at the same size, and plays by touch. The site is build-web/site
// (make web), served with cross-origin isolation by tools/web-serve.py; the desktop's program
// (build/keyfall, make build) gives the pictures and scores to compare with.
//   KEYFALL_CHROMIUM  the browser (default: chromium on PATH)
//   KEYFALL_SITE      the site folder          KEYFALL_DESKTOP  the desktop program
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.KEYFALL_SITE || path.join(root, 'build-web/site');
const desktop = process.env.KEYFALL_DESKTOP || path.join(root, 'build/keyfall');
const chromiumPath = process.env.KEYFALL_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
// The runner's fixed start: the same in the page (?runner) and in the desktop run below.
const runnerClock = '2024-01-01T12:00:00';

let server;
let origin;
let browser;

before(async () => {
  server = spawn('python3', [path.join(root, 'tools/web-serve.py'), site, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  origin = await new Promise((resolve, reject) => {
    server.stdout.on('data', (chunk) => {
      const m = chunk.toString().match(/http:\/\/localhost:(\d+)\//);
      if (m) resolve(`http://localhost:${m[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`web-serve exited with ${code}`)));
  });
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  server?.kill();
});

// A page of the given CSS size at a device pixel ratio (1: device pixels are CSS pixels), with touch.
async function openPage(width, height, query = '', ratio = 1) {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: true, deviceScaleFactor: ratio, serviceWorkers: 'block' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(`${origin}/${query}`);
  await page.waitForFunction(() => document.documentElement.dataset.keyfall, null, { timeout: 60000 });
  const state = await page.evaluate(() => ({ state: document.documentElement.dataset.keyfall, error: window.keyfall.error }));
  assert.equal(state.state, 'running', `the page did not start: ${state.error} ${problems.join('; ')}`);
  return { page, context, problems };
}

const command = (page, line) => page.evaluate((l) => window.keyfall.command(l), line);
const snapshot = async (page) => JSON.parse(await command(page, 'state'));

// The desktop's headless run of the same script at the same size, from the runner's fixed start.
function desktopRun(width, height, os, lines) {
  const data = mkdtempSync(path.join(tmpdir(), 'keyfall-web-desktop-'));
  return execFileSync(desktop, ['--headless', '--screen', `${width}x${height}`, '--seed', '1', '--clock', runnerClock,
    '--os', os, '--data-dir', data, '--script', '-'], { input: lines.join('\n') + '\n' }).toString();
}

// Differences of two PNG pictures of one size, measured in the page: the mean difference of a channel
// (0 to 255) and the share of pixels whose largest channel difference exceeds 64.
async function compare(page, pngA, pngB) {
  return page.evaluate(async ([a, b]) => {
    const decode = async (bytes) => {
      const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [x, y] = await Promise.all([decode(a), decode(b)]);
    if (x.width !== y.width || x.height !== y.height) return { size: [x.width, x.height, y.width, y.height] };
    let total = 0;
    let far = 0;
    for (let i = 0; i < x.data.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(x.data[i + c] - y.data[i + c]);
        total += d;
        worst = Math.max(worst, d);
      }
      if (worst > 64) far++;
    }
    const pixels = x.data.length / 4;
    return { mean: total / (pixels * 3), far: far / pixels };
  }, [Array.from(pngA), Array.from(pngB)]);
}

// Chromium's touch input through the DevTools protocol: several fingers at once, each its own point (one
// session per page, which keeps the fingers down between calls).
const sessions = new WeakMap();
async function touch(page, type, points) {
  if (!sessions.has(page)) sessions.set(page, await page.context().newCDPSession(page));
  await sessions.get(page).send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y, id]) => ({ x, y, id })) });
}

describe('the page', () => {
  for (const [width, height] of [[390, 844], [768, 1024]]) {
    test(`reaches the home screen at ${width}x${height} and looks as the desktop does`, async () => {
      const { page, context, problems } = await openPage(width, height, '?runner');
      await command(page, 'wait 200');
      const state = await snapshot(page);
      assert.equal(state.scene, 'homeScene');
      assert.equal(state.topBar, true);
      assert.equal(state.bottomBar, true);
      await command(page, 'screenshot /tmp/home.png');
      const web = Buffer.from(await page.evaluate(() => Array.from(window.keyfall.readFile('/tmp/home.png'))));
      const os = await page.evaluate(() => window.keyfall.os);
      const picture = path.join(mkdtempSync(path.join(tmpdir(), 'keyfall-web-')), 'home.png');
      desktopRun(width, height, os, ['wait 200', `screenshot ${picture}`]);
      const difference = await compare(page, web, readFileSync(picture));
      console.log(`home screen ${width}x${height}: web against desktop`, JSON.stringify(difference));
      assert.equal(difference.size, undefined, 'the pictures differ in size');
      // Text and SVG come from other rasterisers (the browser's, Pango and librsvg): edges differ a
      // little, the picture not at all.
      assert.ok(difference.mean < 4, `mean channel difference ${difference.mean}`);
      assert.ok(difference.far < 0.02, `share of pixels far apart ${difference.far}`);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test('shows the home screen on the real clock and reports its first frame', async () => {
    const { page, context } = await openPage(390, 844);
    const firstFrame = await page.evaluate(() => window.keyfall.firstFrameAt - window.keyfall.openedAt);
    console.log(`first frame ${Math.round(firstFrame)} ms after the page opened`);
    // The loading scene fills its bar, then the home screen comes, on the page's own clock.
    await page.waitForFunction(() => window.keyfall.command('state').then((s) => JSON.parse(s).scene === 'homeScene'),
      null, { timeout: 30000, polling: 250 });
    await context.close();
  });
});

// The page at 390x844 CSS pixels: the stage fits the design's width and anchors it at the bottom. The
// desktop runner's commands take design units: the same points, converted (at any pixel ratio, since
// the screen and the point scale alike).
const [width, height] = [390, 844];
const scale = Math.min(width / 768, height / 1024);
const design = ([x, y]) => [(x - width / 2) / scale + 384, 1024 - (height - y) / scale].map((v) => v.toFixed(3));
const play = [195, 322];
const start = ['wait 200', `tap ${design(play).join(' ')}`, 'wait 120'];

async function startRound(ratio = 1) {
  const { page, context } = await openPage(width, height, '?runner', ratio);
  await command(page, 'wait 200');
  await page.touchscreen.tap(...play);
  await command(page, 'wait 120');
  return { page, context, os: await page.evaluate(() => window.keyfall.os) };
}

// Two fingers in one touch event, on the row judged next (second column) and the row after it (third
// column), then lifted together: both rows count, as two touch ids do in the desktop's run at the same
// device pixels.
async function twoFingers(ratio) {
  const { page, context, os } = await startRound(ratio);
  const warmUp = ['autoplay on', 'wait 240', 'autoplay off'];
  for (const line of warmUp) await command(page, line);
  const before = await snapshot(page);
  const a = [146, 400];
  const b = [244, 60];
  await touch(page, 'touchStart', [[...a, 1], [...b, 2]]);
  await command(page, 'wait 1');
  await touch(page, 'touchEnd', []);
  await command(page, 'wait 60');
  const web = await snapshot(page);
  const lines = desktopRun(width * ratio, height * ratio, os, [...start, ...warmUp, `down ${design(a).join(' ')} 0`,
    `down ${design(b).join(' ')} 1`, 'wait 1', `up ${design(a).join(' ')} 0`, `up ${design(b).join(' ')} 1`,
    'wait 60', 'state']).trim().split('\n');
  const desktopState = JSON.parse(lines[lines.length - 1]);
  assert.equal(web.scene, desktopState.scene);
  assert.equal(web.round.nextTileIndex, before.round.nextTileIndex + 2);
  assert.deepEqual(web.round, desktopState.round);
  assert.deepEqual(web.lastGamePlayedMeta, desktopState.lastGamePlayedMeta);
  return { page, context };
}

describe('touch', () => {
  test('a touch on play starts a round, and autoplay plays it to the game over with the desktop score', async () => {
    const { page, context, os } = await startRound();
    assert.equal((await snapshot(page)).scene, 'gameScene');
    const script = ['autoplay on', 'wait 900', 'autoplay off', 'wait 600'];
    for (const line of script) await command(page, line);
    const web = await snapshot(page);
    assert.equal(web.scene, 'gameOverScene');
    const lines = desktopRun(width, height, os, [...start, ...script, 'state']).trim().split('\n');
    const desktopState = JSON.parse(lines[lines.length - 1]);
    assert.ok(web.lastGamePlayedMeta.score > 0);
    assert.deepEqual(web.lastGamePlayedMeta, desktopState.lastGamePlayedMeta);
    await context.close();
  });

  test("two fingers at once are two touches, as the desktop runner's two touch ids", async () => {
    const { context } = await twoFingers(1);
    await context.close();
  });

  test('the song list scrolls by drag and by flick', async () => {
    const { page, context } = await openPage(width, height, '?runner');
    await command(page, 'wait 200');
    await page.touchscreen.tap(158, 822);
    await command(page, 'wait 60');
    const first = await snapshot(page);
    assert.equal(first.scene, 'songsScene');
    // A slow drag upwards moves the list by about as much, and it stays.
    await touch(page, 'touchStart', [[195, 600, 1]]);
    for (let i = 1; i <= 20; i++) {
      await touch(page, 'touchMove', [[195, 600 - i * 10, 1]]);
      await command(page, 'wait 1');
    }
    await command(page, 'wait 20');
    await touch(page, 'touchEnd', []);
    await command(page, 'wait 60');
    const dragged = await snapshot(page);
    assert.ok(dragged.list.y < first.list.y - 100, `list ${first.list.y} → ${dragged.list.y}`);
    // A quick flick keeps the list moving after the finger is off.
    await touch(page, 'touchStart', [[195, 600, 1]]);
    for (let i = 1; i <= 4; i++) {
      await touch(page, 'touchMove', [[195, 600 - i * 40, 1]]);
      await command(page, 'wait 1');
    }
    await touch(page, 'touchEnd', []);
    await command(page, 'wait 1');
    const released = await snapshot(page);
    await command(page, 'wait 30');
    const coasted = await snapshot(page);
    assert.ok(coasted.list.y < released.list.y, `after the flick ${released.list.y} → ${coasted.list.y}`);
    await context.close();
  });
});

describe('keys and the mouse', () => {
  // The desktop's column keys by the browser's names and by SDL's (the desktop runner's), in turns.
  const layouts = [
    [['d', 'D'], ['f', 'F'], ['j', 'J'], ['k', 'K']],
    [['ArrowLeft', 'Left'], ['ArrowDown', 'Down'], ['ArrowUp', 'Up'], ['ArrowRight', 'Right']],
    [['1', '1'], ['2', '2'], ['3', '3'], ['4', '4']],
  ];

  test('Enter starts a round and the column keys play its tiles as on the desktop', async () => {
    const { page, context } = await openPage(width, height, '?runner');
    await command(page, 'wait 200');
    await page.keyboard.press('Enter');
    await command(page, 'wait 120');
    assert.equal((await snapshot(page)).scene, 'gameScene');
    const desktopScript = ['wait 200', 'key-down Return', 'key-up Return', 'wait 120'];
    // Each expected tile, once well on the screen, gets its column's key for a frame; a held key
    // repeats (ignored). Every press takes its tile: the next one is expected (slots are reused in turn).
    let slot = -1;
    for (let i = 0; i < 8; i++) {
      let round = (await snapshot(page)).round;
      assert.notEqual(round.nextTileIndex, slot, `the key of tile ${i} did not take it`);
      slot = round.nextTileIndex;
      const onScreen = () => round.tiles.find((t) => t.slot === slot).y > 300;
      for (let waits = 0; !onScreen() && waits < 100; waits++) {
        await command(page, 'wait 2');
        desktopScript.push('wait 2');
        round = (await snapshot(page)).round;
      }
      const tile = round.tiles.find((t) => t.slot === slot);
      const [browserKey, sdlKey] = layouts[i % layouts.length][tile.column];
      await page.keyboard.down(browserKey);
      await page.keyboard.down(browserKey);
      await command(page, 'wait 1');
      await page.keyboard.up(browserKey);
      await command(page, 'wait 1');
      desktopScript.push(`key-down ${sdlKey}`, 'wait 1', `key-up ${sdlKey}`, 'wait 1');
    }
    const web = await snapshot(page);
    const os = await page.evaluate(() => window.keyfall.os);
    const lines = desktopRun(width, height, os, [...desktopScript, 'state']).trim().split('\n');
    const desktopState = JSON.parse(lines[lines.length - 1]);
    assert.equal(web.scene, 'gameScene');
    assert.notEqual(web.round.nextTileIndex, slot);
    assert.deepEqual(web.round, desktopState.round);
    await context.close();
  });

  test('the mouse wheel over the song list moves it as the desktop window does', async () => {
    const { page, context } = await openPage(width, height, '?runner');
    await command(page, 'wait 200');
    const songs = [158, 822];
    await page.touchscreen.tap(...songs);
    await command(page, 'wait 60');
    const first = await snapshot(page);
    assert.equal(first.scene, 'songsScene');
    // Over the list without a button, then two notches towards the player (down the list).
    const over = [195, 500];
    await page.mouse.move(...over);
    await page.mouse.wheel(0, 200);
    await command(page, 'wait 1');
    const web = await snapshot(page);
    const os = await page.evaluate(() => window.keyfall.os);
    const lines = desktopRun(width, height, os, ['wait 200', `tap ${design(songs).join(' ')}`, 'wait 60',
      `wheel ${design(over).join(' ')} -80`, 'wait 1', 'state']).trim().split('\n');
    const desktopState = JSON.parse(lines[lines.length - 1]);
    assert.ok(web.list.y < first.list.y, `list ${first.list.y} → ${web.list.y}`);
    assert.deepEqual(web.list, desktopState.list);
    await context.close();
  });
});

describe('a device pixel ratio above 1', () => {
  for (const ratio of [2, 3]) {
    test(`at ${ratio}: the canvas has the device's pixels, shows the frame unscaled, and touches land`, async () => {
      const { page, context } = await openPage(width, height, '?runner', ratio);
      await command(page, 'wait 200');
      const canvas = await page.evaluate(() => {
        const c = document.getElementById('keyfall');
        const box = c.getBoundingClientRect();
        return { pixels: [c.width, c.height], css: [box.width, box.height] };
      });
      assert.deepEqual(canvas, { pixels: [width * ratio, height * ratio], css: [width, height] });
      // What the page shows is the game's frame pixel for pixel: a canvas drawn at CSS size and
      // stretched by the browser would differ at every edge.
      await command(page, 'screenshot /tmp/frame.png');
      const frame = Buffer.from(await page.evaluate(() => Array.from(window.keyfall.readFile('/tmp/frame.png'))));
      const shown = await page.screenshot();
      const difference = await compare(page, frame, shown);
      console.log(`page against frame at ratio ${ratio}`, JSON.stringify(difference));
      assert.equal(difference.size, undefined, 'the pictures differ in size');
      assert.ok(difference.mean < 0.5, `mean channel difference ${difference.mean}`);
      assert.ok(difference.far < 0.001, `share of pixels far apart ${difference.far}`);
      await context.close();
      const played = await twoFingers(ratio);
      await played.context.close();
    });
  }
});

describe('the save', () => {
  // Reloads the page in its own browser profile and waits for the game to run again.
  async function reload(page) {
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.keyfall === 'running', null, { timeout: 60000 });
    await command(page, 'wait 200');
    return (await snapshot(page)).player;
  }

  test('progress and the identity outlive a reload; another profile has its own identity', async () => {
    const { page, context, problems } = await openPage(390, 844, '?runner');
    await command(page, 'wait 200');
    const first = (await snapshot(page)).player;
    assert.match(first.gameCenterID, /^[0-9a-f]{32}$/);
    // Each step's writes, then a reload at once: the second step changes files the first reload
    // brought back, so a copy that skipped files it thinks unchanged would lose it.
    const steps = [
      { lines: ['set notes 4321', 'set diamonds 17'], expect: { notes: 4321, diamonds: 17, level: 1 } },
      { lines: ['set level 3', 'set notes 5'], expect: { notes: 5, diamonds: 17, level: 3 } },
    ];
    for (const { lines, expect } of steps) {
      for (const line of lines) await command(page, line);
      const player = await reload(page);
      assert.deepEqual({ notes: player.notes, diamonds: player.diamonds, level: player.level }, expect);
      assert.equal(player.gameCenterID, first.gameCenterID);
    }
    const other = await openPage(390, 844, '?runner');
    await command(other.page, 'wait 200');
    const stranger = (await snapshot(other.page)).player;
    assert.match(stranger.gameCenterID, /^[0-9a-f]{32}$/);
    assert.notEqual(stranger.gameCenterID, first.gameCenterID);
    assert.equal(stranger.notes, 0);
    assert.deepEqual(problems, []);
    await other.context.close();
    await context.close();
  });

  test('a change in the same millisecond as the last copy is copied too', async () => {
    const { page, context } = await openPage(390, 844, '?runner');
    // IDBFS takes a file only when its time differs from the last copy's: a change within that
    // millisecond, made here by giving the file its old time back, must still reach the browser's storage.
    await page.evaluate(async () => {
      FS.writeFile('/data/probe', 'first');
      Module.keyfallSave.changed();
      await Module.keyfallSave.saved();
      const time = FS.stat('/data/probe').mtime.getTime();
      FS.writeFile('/data/probe', 'second');
      FS.utime('/data/probe', time, time);
      Module.keyfallSave.changed();
      await Module.keyfallSave.saved();
    });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.keyfall === 'running', null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => FS.readFile('/data/probe', { encoding: 'utf8' })), 'second');
    await context.close();
  });
});

describe('sound', () => {
  const [width, height] = [390, 844];
  const scale = Math.min(width / 768, height / 1024);
  // A point of the design (the runner's units) on the page at 390x844.
  const screen = ([x, y]) => [(x - 384) * scale + width / 2, height - (1024 - y) * scale];
  const ring = (page) => page.evaluate(() => window.keyfall.audio.ring());
  // The game's snapshot once it satisfies `ready`, on the real clock.
  async function until(page, ready, timeout = 60000) {
    for (const end = Date.now() + timeout; Date.now() < end; await page.waitForTimeout(50)) {
      const state = await snapshot(page);
      if (ready(state)) return state;
    }
    throw new Error('the game did not get there in time');
  }
  // Once the game has run `frames` more frames, however long they take.
  const framesLater = async (page, frames) => {
    const from = (await snapshot(page)).frame;
    return until(page, (s) => s.frame >= from + frames);
  };

  // The fundamental of a stretch of samples: the first lag whose normalised autocorrelation comes within
  // 0.9 of the best in 60-2000 Hz, refined between its neighbours.
  function pitchHz(samples, rate) {
    const minLag = Math.floor(rate / 2000);
    const maxLag = Math.ceil(rate / 60);
    const r = [];
    for (let lag = 0; lag <= maxLag + 1; lag++) {
      let num = 0, e0 = 0, e1 = 0;
      for (let i = 0; i + lag < samples.length; i++) {
        num += samples[i] * samples[i + lag];
        e0 += samples[i] * samples[i];
        e1 += samples[i + lag] * samples[i + lag];
      }
      r.push(e0 > 0 && e1 > 0 ? num / Math.sqrt(e0 * e1) : 0);
    }
    const best = Math.max(...r.slice(minLag, maxLag + 1));
    for (let lag = minLag + 1; lag <= maxLag; lag++) {
      if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
        const [a, b, c] = [r[lag - 1], r[lag], r[lag + 1]];
        const d = a - 2 * b + c;
        return rate / (lag + (d !== 0 ? (0.5 * (a - c)) / d : 0));
      }
    }
    return 0;
  }

  test('is silent until the first touch, then a tap sounds its note at once; a suspended context resumes on a touch', async () => {
    const { page, context, problems } = await openPage(width, height);
    await until(page, (s) => s.scene === 'homeScene');
    // Before any touch the game runs, but no sound leaves the page: no context, the ring untouched.
    assert.equal(await page.evaluate(() => window.keyfall.audio.state()), 'none');
    assert.equal((await ring(page)).read, 0);
    await page.evaluate(() => window.keyfall.audio.capture(30));
    const tapped = (await snapshot(page)).frame;
    await page.touchscreen.tap(195, 322);  // play
    await page.waitForFunction(() => window.keyfall.audio.state() === 'running', null, { timeout: 30000 });
    // As the runner tests wait: 120 frames after the tap the round's scene has come in, its sounds faded.
    const { round } = await until(page, (s) => s.frame >= tapped + 120 && s.round?.state === 'WaitingForStart');
    const startUnderruns = (await ring(page)).underruns;
    const [startTile, first] = round.tiles;
    assert.equal(first.note, 't104o5e8');
    // The start tile, then at once the first note's tile (a tile's y is its lower edge; the first has
    // moved a few units by then).
    await page.touchscreen.tap(...screen([startTile.x, startTile.y - startTile.height / 2]));
    await page.touchscreen.tap(...screen([first.x, first.y - first.height / 2 + 40]));
    // The note's onset and a quarter of a second after it.
    await page.waitForFunction(() => {
      const r = window.keyfall.audio.recording();
      return r.onsets >= 1 && r.frames >= r.onsetFrame - r.firstFrame + 12000;
    }, null, { timeout: 30000, polling: 100 });
    const heard = await page.evaluate(() => {
      const r = window.keyfall.audio.recording();
      const at = r.onsetFrame - r.firstFrame;
      const touch = window.keyfall.audio.touch;
      const latencies = window.keyfall.audio.latencies();
      return { onsets: r.onsets, onsetFrame: r.onsetFrame, latency: r.onsetTime - touch.time, touchRead: touch.read, latencies,
               left: r.samples.filter((v, i) => i % 2 === 0).slice(at, at + 12000) };
    });
    const after = await snapshot(page);
    assert.equal(after.round.nextTileIndex, 2, 'both tiles were hit');
    const r = await ring(page);
    assert.ok(heard.onsets >= 1, 'the worklet played a sound');
    // The note starts in the first quantum rendered after the game took the touch (or the one after, if
    // it was being rendered then), within one synthesizer block: frames of the stream, not wall time.
    const behind = heard.onsetFrame - r.touchFrame;
    console.log(`tap to sound: ${heard.latency.toFixed(1)} ms from the touch event to the worklet's first sample; ` +
      `${((heard.onsetFrame - heard.touchRead) / 48).toFixed(1)} ms of the stream from the worklet's place at the touch; ` +
      `the game took it ${((r.touchFrame - heard.touchRead) / 48).toFixed(1)} ms of the stream after; ` +
      `the note ${behind} frames after that; ${r.underruns} underruns (${startUnderruns} before the round began); ` +
      `after the worklet the browser's own ${heard.latencies.base.toFixed(1)} + ${heard.latencies.output.toFixed(1)} ms`);
    assert.ok(behind >= 0 && behind <= 2 * 128 + 64, `the note starts ${behind} frames after the touch was taken`);
    // The first tile's note, E5, on the grand piano.
    const hz = pitchHz(heard.left.slice(2400, 2400 + 4096), 48000);
    assert.ok(Math.abs(12 * Math.log2(hz / 329.63)) < 1, `the note sounds at ${hz} Hz`);
    // A browser suspends a hidden page's context: the worklet stops taking frames, and the next touch
    // resumes it.
    await page.evaluate(() => window.keyfall.audio.suspend());
    const stopped = (await ring(page)).read;
    await framesLater(page, 20);  // the game plays on meanwhile
    assert.equal((await ring(page)).read, stopped);
    await page.touchscreen.tap(5, 5);
    await page.waitForFunction((from) => window.keyfall.audio.state() === 'running' &&
      window.keyfall.audio.ring().read > from + 4800, stopped, { timeout: 30000, polling: 100 });
    assert.deepEqual(problems, []);
    await context.close();
  });
});
