// The page inside the real app: it detects the desktop runtime and registers with a real signaling server.
import { test, expect } from '@playwright/test';
import { launchApp, type RunningApp } from '../fixtures/app';
import { desktopEnv, makeTempDir, removeDir, startXvfb, type Display } from '../fixtures/system';
import { SignalServer } from '../support/signalServer';

let display: Display;
let profile: string;
let server: SignalServer | undefined;
let app: RunningApp | undefined;

test.beforeEach(async () => {
  display = await startXvfb();
  profile = makeTempDir('kvn-desktop-');
});

test.afterEach(async ({}, testInfo) => {
  if (testInfo.status !== testInfo.expectedStatus) {
    await testInfo.attach('app.log', { body: app?.logs() ?? '' });
    await testInfo.attach('server.log', { body: server?.log ?? '' });
  }
  await app?.stop();
  app = undefined;
  await server?.stop();
  server = undefined;
  await display.stop();
  removeDir(profile);
});

test('the app page runs in the desktop runtime and registers with the signaling server', async () => {
  // The app's built-in development server is 127.0.0.1:8787 (config/deployment.json).
  server = await SignalServer.start({ port: 8787 });
  app = await launchApp({ env: desktopEnv(profile, display.name) });
  // The bridge exists before the page's scripts run; the detection line follows shortly after.
  await expect.poll(() => app?.logs() ?? '').toContain('[platform] runtime detected: desktop');

  await expect(app.page.getByTestId('sidebar.status.line')).toHaveText('서버 연결됨', { timeout: 20_000 });
  const shown = (await app.page.getByTestId('device.id').textContent()) ?? '';
  expect(shown).toMatch(/^\d{3} \d{3} \d{3}$/);
  await expect.poll(() => server?.log ?? '').toContain(`[register] ${shown.replaceAll(' ', '')} registered from 127.0.0.1`);
});
