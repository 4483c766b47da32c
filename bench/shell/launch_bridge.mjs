// Benchmark: app launch to page loaded (warm, several runs) and bridge round trip for 1000 calls.
// Run: node bench/shell/launch_bridge.mjs  (needs build/bin/kavendel-lite, Xvfb, ui/node_modules)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(root, 'ui/package.json'));
const { chromium } = require('playwright-core');

const LAUNCHES = Number(process.env.LAUNCHES ?? 6);
const CALLS = 1000;
const APP = join(root, 'build/bin/kavendel-lite');

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function startXvfb() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const n = await new Promise((res) => x.stdio[3].once('data', (d) => res(String(d).trim())));
  return { x, display: `:${n}` };
}

async function launchOnce(display, port, profile) {
  const t0 = Date.now();
  const app = spawn(APP, [], {
    env: { PATH: process.env.PATH, HOME: profile, TMPDIR: profile, DISPLAY: display, XDG_RUNTIME_DIR: profile,
      DBUS_SESSION_BUS_ADDRESS: 'disabled:', QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: 'ignore',
  });
  let browser;
  for (let i = 0; i < 300 && !browser; i++) {
    try { browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true }); }
    catch { await new Promise((r) => setTimeout(r, 20)); }
  }
  let page;
  for (let i = 0; i < 300 && !page; i++) {
    page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('app://'));
    if (!page) await new Promise((r) => setTimeout(r, 20));
  }
  await page.waitForFunction(() => performance.timing.loadEventEnd > 0);
  const loadedAt = await page.evaluate(() => performance.timing.loadEventEnd);
  return { app, browser, page, launchMs: loadedAt - t0 };
}

const { x, display } = await startXvfb();
const profile = mkdtempSync(join(tmpdir(), 'kvn-bench-'));
const launches = [];
let last;
for (let i = 0; i < LAUNCHES; i++) {
  const run = await launchOnce(display, 19300 + i, profile);
  launches.push(run.launchMs);
  if (i < LAUNCHES - 1) {
    await run.browser.close();
    run.app.kill('SIGTERM');
    await new Promise((r) => run.app.once('exit', r));
  } else {
    last = run;
  }
}
const samples = await last.page.evaluate(async (calls) => {
  const out = [];
  for (let i = 0; i < 50; i++) await window.__KVN__.invoke('clipboard_get_files', {});  // warm-up
  for (let i = 0; i < calls; i++) {
    const s = performance.now();
    await window.__KVN__.invoke('clipboard_get_files', {});
    out.push(performance.now() - s);
  }
  return out;
}, CALLS);
samples.sort((a, b) => a - b);
const warm = launches.slice(1).sort((a, b) => a - b);
console.log(`launch to page loaded (ms), all runs: ${launches.join(', ')}`);
console.log(`launch to page loaded, warm median: ${percentile(warm, 50)} ms`);
console.log(`bridge round trip over ${CALLS} calls: median ${percentile(samples, 50).toFixed(3)} ms, ` +
  `p99 ${percentile(samples, 99).toFixed(3)} ms`);
await last.browser.close();
last.app.kill('SIGTERM');
await new Promise((r) => last.app.once('exit', r));
x.kill();
rmSync(profile, { recursive: true, force: true });
