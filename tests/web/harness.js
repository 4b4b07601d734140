// What the browser suites share: the site served with cross-origin isolation by tools/web-serve.py,
// Debian's Chromium through playwright-core, a page opened and started, the runner's function.
//   KEYFALL_CHROMIUM  the browser (default: chromium on PATH)   KEYFALL_SITE  the site folder
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.KEYFALL_SITE || path.join(root, 'build-web/site');
const chromiumPath = process.env.KEYFALL_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

// A program that prints the address it listens on: the process and what the pattern caught.
export function startListening(program, args, pattern) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const found = new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk.toString();
      const m = seen.match(pattern);
      if (m) resolve(m);
    });
    child.on('exit', (code) => reject(new Error(`${path.basename(program)} exited with ${code}`)));
  });
  return found.then((m) => ({ child, match: m }));
}

// The site on a free port: its origin, and a stop.
export async function serveSite(folder = site) {
  const { child, match } = await startListening('python3', [path.join(root, 'tools/web-serve.py'), folder, '--port', '0'],
    /http:\/\/localhost:(\d+)\//);
  return { origin: `http://localhost:${match[1]}`, stop: () => child.kill() };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// Opens the page in a new context of the given CSS size (device pixel ratio 1, touch) and waits for the
// game to run. `prepare(context)` runs before the page loads (routes, scripts). The service worker is
// kept out unless the options let it in: routes never see what it answers.
export async function openPage(browser, address, { width = 390, height = 844, contextOptions = {}, prepare } = {}) {
  const context = await browser.newContext({
    viewport: { width, height }, hasTouch: true, deviceScaleFactor: 1, serviceWorkers: 'block', ...contextOptions,
  });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const problems = [];
  const consoleLines = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => consoleLines.push(m.text()));
  await page.goto(address);
  await page.waitForFunction(() => document.documentElement.dataset.keyfall, null, { timeout: 60000 });
  const state = await page.evaluate(() => ({ state: document.documentElement.dataset.keyfall, error: window.keyfall.error }));
  assert.equal(state.state, 'running', `the page did not start: ${state.error} ${problems.join('; ')}`);
  return { page, context, problems, consoleLines };
}

export const command = (page, line) => page.evaluate((l) => window.keyfall.command(l), line);
export const snapshot = async (page) => JSON.parse(await command(page, 'state'));
