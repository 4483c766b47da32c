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

test('on the second of two monitors, switching through the bridge makes injected input land there', async () => {
  // Two monitors on the one 1600x900 screen; the second does not start at the origin.
  const xrandr = (...args: string[]) => execFileSync('xrandr', args, { env: { ...process.env, DISPLAY: display.name } });
  xrandr('--setmonitor', 'left', '800/200x900/250+0+0', 'screen');
  xrandr('--setmonitor', 'right', '800/200x600/150+800+200', 'none');
  app = await launchApp({ env: desktopEnv(profile, display.name) });

  const listed = await invoke(app.page, 'get_monitors');
  expect(listed.ok).toBe(true);
  expect((listed.value as { sourceId: string; width: number; height: number }[]).map((m) => [m.sourceId, m.width, m.height]))
    .toEqual([['screen:0:0', 800, 900], ['screen:1:0', 800, 600]]);
  expect(await invoke(app.page, 'switch_monitor', { target: 'screen:1' })).toEqual({
    ok: true, value: { sourceId: 'screen:1:0', name: '모니터 2', index: 1 },
  });
  // Fractions of the second monitor, placed at its origin (800, 200) on the screen.
  await invoke(app.page, 'inject_input', { data: { eventType: 'mousemove', nx: 0.5, ny: 0.5 } });
  await expect.poll(pointer).toMatch(/^x:1200 y:500 /);
  // And back: the first monitor again.
  await invoke(app.page, 'switch_monitor', { target: 'screen:0:0' });
  await invoke(app.page, 'inject_input', { data: { eventType: 'mousemove', nx: 0.5, ny: 0.5 } });
  await expect.poll(pointer).toMatch(/^x:400 y:450 /);
});
