import { expect, test } from '@playwright/test';
import { KvnPage } from './support/kvnPage';
import { SignalServer } from './support/signalServer';

// How the page keeps its identity and password in a real browser profile.

const STATE_KEY = 'kavendel-lite-state';
let server: SignalServer;
const opened: KvnPage[] = [];

test.beforeEach(async () => {
  server = await SignalServer.start();
});
test.afterEach(async () => {
  for (const kvn of opened.splice(0)) await kvn.close().catch(() => undefined);
  await server.stop();
});

test('the password stays out of localStorage and survives a reload', async ({ browser }) => {
  const kvn = await KvnPage.open(browser, server.pageUrl);
  opened.push(kvn);
  await kvn.waitOnline();
  const id = await kvn.myId();
  const password = await kvn.revealedPassword();
  const stored = JSON.parse((await kvn.localStorageItem(STATE_KEY)) ?? '{}') as Record<string, unknown>;
  expect(stored['myId']).toBe(id);
  expect(stored['myPassword']).toBe('');
  const everything = await kvn.page.evaluate(() => JSON.stringify({ ...localStorage }));
  expect(everything).not.toContain(password);

  await kvn.page.reload();
  await kvn.waitOnline();
  expect(await kvn.myId()).toBe(id);
  expect(await kvn.revealedPassword()).toBe(password);
});

test('a clear-text password found in the state is read once and moved', async ({ browser }) => {
  const kvn = await KvnPage.open(browser, server.pageUrl);
  opened.push(kvn);
  await kvn.waitOnline();
  await kvn.page.evaluate((key) => {
    localStorage.setItem(key, JSON.stringify({ myId: '012 345 678', myPassword: 'legacy99', recentPeers: [], settings: { clipboardSync: false } }));
  }, STATE_KEY);
  await kvn.page.reload();
  await kvn.waitOnline();
  expect(await kvn.myId()).toBe('012 345 678');
  expect(await kvn.revealedPassword()).toBe('legacy99');
  await expect.poll(async () => (await kvn.localStorageItem(STATE_KEY)) ?? '').not.toContain('legacy99');
  const stored = JSON.parse((await kvn.localStorageItem(STATE_KEY)) ?? '{}') as { settings: Record<string, unknown> };
  expect(stored.settings['clipboardSync']).toBe(false);

  await kvn.page.reload();
  await kvn.waitOnline();
  expect(await kvn.revealedPassword()).toBe('legacy99');
});

test('an edited password is kept, and a regenerated one replaces it', async ({ browser }) => {
  const kvn = await KvnPage.open(browser, server.pageUrl);
  opened.push(kvn);
  await kvn.waitOnline();
  await expect.poll(() => kvn.sealedPassword()).not.toBe('');
  const before = await kvn.sealedPassword();
  await kvn.page.getByTestId('device.password').click();
  await kvn.page.getByTestId('device.password.input').fill('내비밀번호-42');
  await kvn.page.getByTestId('device.password.input').press('Enter');
  // The protected write is asynchronous (encryption, then an IndexedDB transaction); let it land.
  await expect.poll(() => kvn.sealedPassword()).not.toBe(before);
  await kvn.page.reload();
  await kvn.waitOnline();
  expect(await kvn.revealedPassword()).toBe('내비밀번호-42');
  const edited = await kvn.sealedPassword();
  await kvn.page.getByTestId('device.refresh').click();
  const regenerated = await kvn.revealedPassword();
  expect(regenerated).toMatch(/^[a-km-np-z2-9]{8}$/);
  await expect.poll(() => kvn.sealedPassword()).not.toBe(edited);
  await kvn.page.reload();
  await kvn.waitOnline();
  expect(await kvn.revealedPassword()).toBe(regenerated);
});

test('a signaling server set by the user steers the connection', async ({ browser }) => {
  const other = await SignalServer.start();
  try {
    // The host's page comes from one server but is set to register at the other.
    const host = await KvnPage.open(browser, server.pageUrl);
    opened.push(host);
    await host.waitOnline();
    await host.page.evaluate(
      ([key, url]) => {
        const state = JSON.parse(localStorage.getItem(key) ?? '{}') as { settings?: Record<string, unknown> | null };
        state.settings = { ...(state.settings ?? {}), signalingServer: url };
        localStorage.setItem(key, JSON.stringify(state));
      },
      [STATE_KEY, other.wsUrl] as const,
    );
    await host.page.reload();
    await host.waitOnline();

    const viewer = await KvnPage.open(browser, other.pageUrl);
    opened.push(viewer);
    await viewer.waitOnline();
    await viewer.requestConnection(await host.myId());
    await expect(host.dialog).toBeVisible();
  } finally {
    await other.stop();
  }
});
