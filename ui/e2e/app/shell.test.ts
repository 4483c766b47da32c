// The real desktop app under a virtual display: window, embedded page, bridge, events, single instance,
// start-at-login, notifications and protected storage.
import { test, expect } from '@playwright/test';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { APP_BIN, invoke, launchApp, type RunningApp } from '../fixtures/app';
import {
  desktopEnv, makeTempDir, removeDir, startKeyring, startNotificationDaemon, startSessionBus, startXvfb,
  type Display, type Service, type SessionBus,
} from '../fixtures/system';
import { appWindows, focusedWindow, isViewable } from '../fixtures/x11';

let display: Display;
let bus: SessionBus;
let profile: string;
let app: RunningApp | undefined;
const extra: Service[] = [];

test.beforeEach(async () => {
  display = await startXvfb();
  bus = await startSessionBus();
  profile = makeTempDir('kvn-app-');
});

test.afterEach(async () => {
  await app?.stop();
  app = undefined;
  for (const s of extra.splice(0)) await s.stop();
  await bus.stop();
  await display.stop();
  removeDir(profile);
});

test('main window opens with its title and size and loads the embedded page', async () => {
  app = await launchApp({ env: desktopEnv(profile, display.name, bus.address) });
  await expect.poll(() => appWindows(display.name).map((w) => `${w.title} ${w.width}x${w.height}`))
    .toContain('Kavendel Lite 1180x720');
  expect(app.page.url()).toBe('app://localhost/index.html');
  // Assets come from the executable through the app scheme: the script bundle ran, and an icon loads.
  const iconWidth = await app.page.evaluate(() => new Promise<number>((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(-1);
    img.src = './icon.svg';
  }));
  expect(iconWidth).toBeGreaterThan(0);
  const missing = await app.page.evaluate(() => new Promise<boolean>((resolve) => {
    const img = new Image();
    img.onload = () => resolve(false);
    img.onerror = () => resolve(true);
    img.src = './no-such-asset.png';
  }));
  expect(missing).toBe(true);
  // Every page carries the content security policy.
  const csp = await app.page.evaluate(
    () => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content') ?? '');
  expect(csp).toContain("connect-src 'self'");
  expect(csp).toContain('worker-src');
  // The boot splash is gone once the page has mounted.
  await expect(app.page.locator('#boot-splash')).toHaveCount(0);
});

test('invoke resolves results and rejects with the error text', async () => {
  app = await launchApp({ env: desktopEnv(profile, display.name, bus.address) });
  expect(await invoke(app.page, 'clipboard_get_files')).toEqual({ ok: true, value: null });
  expect(await invoke(app.page, 'clipboard_save_file', { fileName: 'a.txt', data: 'eA==' }))
    .toEqual({ ok: false, value: 'not yet implemented' });
  const missing = await invoke(app.page, 'clipboard_save_file', { data: 'eA==' });
  expect(missing.ok).toBe(false);
  expect(String(missing.value)).toContain('`fileName`');
  expect(await invoke(app.page, 'no_such_command', {})).toEqual({ ok: false, value: 'command no_such_command not found' });
  // A file of several megabytes is accepted and discarded, with one warning line.
  const big = await app.page.evaluate(async () => {
    const kvn = (window as unknown as { __KVN__: { invoke(c: string, a: unknown): Promise<unknown> } }).__KVN__;
    return kvn.invoke('clipboard_receive_file', { fileName: 'big.bin', data: 'A'.repeat(6 * 1024 * 1024) });
  });
  expect(big).toBeNull();
  expect(app.logs()).toContain('[clipboard] receiving a file is not yet implemented');
  // Clipboard text goes through the shell's clipboard.
  expect(await invoke(app.page, 'plugin:clipboard|write_text', { text: '원격 clipboard' })).toEqual({ ok: true, value: null });
  expect(await invoke(app.page, 'plugin:clipboard|read_text', {})).toEqual({ ok: true, value: '원격 clipboard' });
  // Only web links are opened.
  const fileLink = await invoke(app.page, 'plugin:shell|open', { url: 'file:///etc/passwd' });
  expect(fileLink.ok).toBe(false);
  expect(String(fileLink.value)).toContain('only http and https');
});

test('events reach every page, or only the labelled window', async () => {
  app = await launchApp({ env: desktopEnv(profile, display.name, bus.address) });
  expect((await invoke(app.page, 'test:open_window', { label: 'second' })).ok).toBe(true);
  const second = await app.waitForPage(async (p) => p !== app?.page && p.url() === 'app://localhost/index.html' &&
    (await p.evaluate(() => typeof (window as { __KVN__?: unknown }).__KVN__ === 'object')));
  const record = `
    window.__got = [];
    window.__KVN__.listen('kvn-test', (p) => window.__got.push(p));`;
  await app.page.evaluate(record);
  await second.evaluate(record);

  await invoke(app.page, 'test:emit', { event: 'kvn-test', payload: { n: 1 } });
  await invoke(app.page, 'test:emit', { event: 'kvn-test', payload: { n: 2 }, label: 'second' });
  await expect.poll(() => second.evaluate(() => (window as unknown as { __got: unknown[] }).__got))
    .toEqual([{ n: 1 }, { n: 2 }]);
  expect(await app.page.evaluate(() => (window as unknown as { __got: unknown[] }).__got)).toEqual([{ n: 1 }]);

  // Developer tools open for "main" while it exists, and fail with the exact text once it is gone.
  expect(await invoke(second, 'open_devtools')).toEqual({ ok: true, value: null });
  await expect.poll(() => appWindows(display.name).some((w) => w.title.includes('DevTools'))).toBe(true);
  expect((await invoke(second, 'test:close_window', { label: 'main' })).ok).toBe(true);
  await expect.poll(() => appWindows(display.name).some((w) => w.title === 'Kavendel Lite')).toBe(false);
  expect(await invoke(second, 'open_devtools')).toEqual({ ok: false, value: 'main window not found' });
});

test('a second launch hands over and the first window comes back to the front', async () => {
  const env = desktopEnv(profile, display.name, bus.address);
  app = await launchApp({ env });
  await expect.poll(() => appWindows(display.name).length).toBeGreaterThan(0);
  const main = appWindows(display.name).find((w) => w.title === 'Kavendel Lite');
  expect(main).toBeDefined();
  expect((await invoke(app.page, 'test:hide_window', { label: 'main' })).ok).toBe(true);
  await expect.poll(() => isViewable(display.name, main?.id ?? '')).toBe(false);

  const second = spawn(APP_BIN, [], { env: { ...env, KVN_LOG: 'info' }, stdio: 'ignore' });
  const code = await new Promise<number | null>((resolve) => second.on('exit', (c) => resolve(c)));
  expect(code).toBe(0);
  await expect.poll(() => isViewable(display.name, main?.id ?? '')).toBe(true);
  await expect.poll(() => focusedWindow(display.name)).toBe(main?.id);
  expect(appWindows(display.name).filter((w) => w.title === 'Kavendel Lite')).toHaveLength(1);
  expect(app.logs()).toContain('second launch: main window brought to the front');
});

test('start at login writes a plain autostart entry and returns the requested state', async () => {
  app = await launchApp({ env: desktopEnv(profile, display.name, bus.address) });
  expect(await invoke(app.page, 'set_auto_launch', { enabled: true })).toEqual({ ok: true, value: true });
  expect(await invoke(app.page, 'set_auto_launch', { enabled: true })).toEqual({ ok: true, value: true });
  const entry = join(profile, 'config/autostart/com.kavendel-lite.app.desktop');
  expect(readFileSync(entry, 'utf8')).toContain(`Exec="${APP_BIN.replace(/\/\.\//g, '/')}"\n`);
  expect(await invoke(app.page, 'set_auto_launch', { enabled: false })).toEqual({ ok: true, value: false });
  expect(existsSync(entry)).toBe(false);
});

test('notify reaches the notification service on the session bus', async () => {
  const env = desktopEnv(profile, display.name, bus.address);
  app = await launchApp({ env });
  // No notification service yet: the command fails with the service's error.
  const offline = await invoke(app.page, 'notify', { title: 'a', message: 'b' });
  expect(offline.ok).toBe(false);
  expect(String(offline.value)).toContain('org.freedesktop');

  const daemon = await startNotificationDaemon(env, profile);
  extra.push(daemon);
  expect(await invoke(app.page, 'notify', { title: '연결 요청', message: 'peer 123 456 789' }))
    .toEqual({ ok: true, value: null });
  await expect.poll(() => readFileSync(daemon.logFile, 'utf8')).toContain('연결 요청|peer 123 456 789');
});

test('a secret survives a restart and never reaches the log', async () => {
  const env = desktopEnv(profile, display.name, bus.address);
  extra.push(await startKeyring(env));
  const secret = 'kvn-Secret-4f9a';
  app = await launchApp({ env, logFilter: 'trace' });
  expect(await invoke(app.page, 'plugin:secret|set', { name: 'myPassword', value: secret })).toEqual({ ok: true, value: null });
  const firstLogs = app.logs();
  await app.stop();

  app = await launchApp({ env, logFilter: 'trace' });
  expect(await invoke(app.page, 'plugin:secret|get', { name: 'myPassword' })).toEqual({ ok: true, value: secret });
  expect(await invoke(app.page, 'plugin:secret|get', { name: 'unattendedPassword' })).toEqual({ ok: true, value: null });
  expect(await invoke(app.page, 'plugin:secret|delete', { name: 'myPassword' })).toEqual({ ok: true, value: null });
  expect(await invoke(app.page, 'plugin:secret|get', { name: 'myPassword' })).toEqual({ ok: true, value: null });
  const bad = await invoke(app.page, 'plugin:secret|get', { name: '../x' });
  expect(bad).toEqual({ ok: false, value: 'invalid secret name' });
  expect(firstLogs + app.logs()).not.toContain(secret);
});

test('without a Secret Service the secret commands say so', async () => {
  app = await launchApp({ env: desktopEnv(profile, display.name, bus.address) });
  const r = await invoke(app.page, 'plugin:secret|set', { name: 'myPassword', value: 'x' });
  expect(r.ok).toBe(false);
  expect(String(r.value)).toContain('protected storage unavailable');
});
