// Monitor and input commands through the real app's bridge, observed on the X server itself.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { invoke, launchApp, type RunningApp } from '../fixtures/app';
import { desktopEnv, makeTempDir, removeDir, startXvfb, type Display } from '../fixtures/system';

let display: Display;
let profile: string;
let app: RunningApp | undefined;

test.beforeEach(async () => {
  display = await startXvfb('1600x900x24');
  profile = makeTempDir('kvn-media-');
});

test.afterEach(async () => {
  await app?.stop();
  app = undefined;
  await display.stop();
  removeDir(profile);
});

function pointer(): string {
  return execFileSync('xdotool', ['getmouselocation'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display.name } });
}

test('monitors are listed and switched, and injected input moves the X pointer', async () => {
  app = await launchApp({ env: desktopEnv(profile, display.name) });
  expect(await invoke(app.page, 'get_monitors')).toEqual({
    ok: true,
    value: [{ id: 0, index: 0, sourceId: 'screen:0:0', name: '주 모니터', width: 1600, height: 900, isPrimary: true }],
  });
  expect(await invoke(app.page, 'get_screen_sources')).toEqual({
    ok: true, value: [{ id: 'screen:0:0', name: '주 모니터', thumbnail: '' }],
  });
  // One monitor: index 1 is out of range and changes nothing; a text without ":" selects monitor 0.
  expect(await invoke(app.page, 'switch_monitor', { target: 1 })).toEqual({ ok: true, value: null });
  expect(await invoke(app.page, 'switch_monitor', { target: '1' })).toEqual({
    ok: true, value: { sourceId: 'screen:0:0', name: '주 모니터', index: 0 },
  });

  expect(await invoke(app.page, 'inject_input', { data: { eventType: 'mousemove', nx: 0.25, ny: 0.5 } }))
    .toEqual({ ok: true, value: null });
  await expect.poll(pointer).toMatch(/^x:400 y:450 /);
  // A malformed event is dropped by the dispatcher, not reported to the page.
  expect(await invoke(app.page, 'inject_input', { data: 'not an event' })).toEqual({ ok: true, value: null });
  expect((await invoke(app.page, 'inject_input', {})).ok).toBe(true);
});
