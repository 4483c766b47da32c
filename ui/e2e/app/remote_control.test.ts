// Remote control end to end with the real app as host: the app shares a real X display from inside a
// test namespace, a Chromium viewer in the other namespace connects through the real signaling server,
// sees that display, moves its pointer and types into a window on it.
import { expect, test, type Page } from '@playwright/test';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { launchApp, type RunningApp } from '../fixtures/app';
import { TestNet, netnsAvailable } from '../fixtures/netns';
import { desktopEnv, makeTempDir, removeDir, startXvfb, stopProcess, type Display } from '../fixtures/system';
import { expectCandidates, framesDecoded, openPage } from '../support/hookedPage';
import { startSignalInNet } from '../support/signalServer';

const available = netnsAvailable();
test.skip(!available.ok, available.ok ? '' : available.reason);
test.describe.configure({ timeout: 180_000 });

const SCREEN = { width: 1600, height: 900 };
/** Where the typing target sits on the host's display, away from the app's window. */
const TARGET = { x: 1260, y: 40, width: 300, height: 200 };

let display: Display;
let profile: string;
let net: TestNet;
let app: RunningApp | undefined;
let target: ChildProcess | undefined;
let targetOutput = '';
const viewerLog: string[] = [];

/** How long one X utility may run, in milliseconds: it blocks the test's event loop meanwhile. */
const X_TOOL_TIMEOUT_MS = 10_000;

function x(command: string, ...args: string[]): string {
  return execFileSync(command, args, { encoding: 'utf8', timeout: X_TOOL_TIMEOUT_MS, env: { ...process.env, DISPLAY: display.name } });
}

function pointer(): { x: number; y: number } {
  const m = x('xdotool', 'getmouselocation').match(/^x:(\d+) y:(\d+) /);
  return m ? { x: Number(m[1]), y: Number(m[2]) } : { x: -1, y: -1 };
}

/**
 * A point of the viewer's picture, from fractions of its size. Measured afresh each time: the picture
 * is never shown larger than the stream, so it shrinks and grows as the host's sender scales it.
 */
async function pictureSpot(viewer: Page, fx: number, fy: number): Promise<{ x: number; y: number }> {
  const box = await viewer.getByTestId('viewer.video').boundingBox();
  if (!box) throw new Error('the viewer shows no picture');
  return { x: box.x + box.width * fx, y: box.y + box.height * fy };
}

/** The mean colour of a rectangle of the viewer's picture, in fractions of the picture's size. */
async function pictureColour(viewer: Page, area: { x: number; y: number; w: number; h: number }): Promise<number[]> {
  return viewer.getByTestId('viewer.video').evaluate((video: HTMLVideoElement, a) => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 90;
    const ctx = canvas.getContext('2d')!;
    ctx.drawImage(video, 0, 0, 160, 90);
    const data = ctx.getImageData(Math.round(a.x * 160), Math.round(a.y * 90), Math.round(a.w * 160), Math.round(a.h * 90)).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; c++) sum[c]! += data[i + c]!;
    return sum.map((v) => Math.round(v / (data.length / 4)));
  }, area);
}

function near(actual: number[], expected: number[], tolerance: number): boolean {
  return actual.every((v, i) => Math.abs(v - expected[i]!) <= tolerance);
}

/** Polls `probe` until `accept` holds; a failure names the last value seen. */
async function pollUntil<T>(what: string, probe: () => Promise<T> | T, accept: (value: T) => boolean, timeoutMs = 15_000): Promise<void> {
  let last: T | undefined;
  await expect
    .poll(async () => accept((last = await probe())), { timeout: timeoutMs })
    .toBe(true)
    .catch(() => {
      throw new Error(`${what}: last seen ${JSON.stringify(last)}`);
    });
}

test.beforeEach(async () => {
  display = await startXvfb(`${SCREEN.width}x${SCREEN.height}x24`);
  profile = makeTempDir('kvn-remote-');
  net = TestNet.create();
  viewerLog.length = 0;
  targetOutput = '';
});

test.afterEach(async ({}, testInfo) => {
  try {
    if (testInfo.status !== testInfo.expectedStatus) {
      await testInfo.attach('app.log', { body: app?.logs() ?? '' });
      await testInfo.attach('viewer.log', { body: viewerLog.join('\n') });
      await testInfo.attach('target.log', { body: targetOutput });
      for (const [name, log] of net.logs) await testInfo.attach(`${name}.log`, { body: log });
    }
  } finally {
    // The namespaces' teardown also ends the app, which lives in one of them.
    await app?.stop();
    app = undefined;
    if (target) await stopProcess(target);
    target = undefined;
    await net.teardown();
    await display.stop();
    removeDir(profile);
  }
  expect(net.leftovers()).toEqual([]);
});

test('a viewer sees the app host\'s display, moves its pointer and types into a window there', async () => {
  await startSignalInNet(net);
  // A window on the host's display that records the keys it receives.
  // Line-buffered: xev writes to a pipe here and would otherwise hold its report back.
  target = spawn('stdbuf', ['-oL', 'xev', '-geometry', `${TARGET.width}x${TARGET.height}+${TARGET.x}+${TARGET.y}`, '-event', 'keyboard'], {
    env: { ...process.env, DISPLAY: display.name },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  target.stdout?.on('data', (c: Buffer) => { targetOutput += c.toString(); });

  app = await launchApp({
    env: {
      ...desktopEnv(profile, display.name),
      // Host candidates with their real address: the viewer cannot resolve mDNS names in the test net.
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-features=WebRtcHideLocalIpsWithMdns',
    },
    place: {
      spawn: (command, args, env) => net.spawn(net.host, 'app', command, args, env),
      reach: (port) => net.reachFromTest(net.host, port),
    },
  });
  const host = app.page;
  await expect(host.getByTestId('sidebar.status.line')).toHaveText('서버 연결됨', { timeout: 20_000 });
  const hostId = ((await host.getByTestId('device.id').textContent()) ?? '').replaceAll(' ', '');
  expect(hostId).toMatch(/^\d{9}$/);

  const viewer = await openPage(await net.launchBrowser(net.viewer), viewerLog);
  await expectCandidates(viewer, 'viewer');
  await viewer.getByTestId('connect.id').fill(hostId);
  await viewer.getByTestId('connect.submit').click();
  // Playwright's locators check visibility with an API the app's older engine lacks; a DOM click will do.
  await expect
    .poll(() => host.evaluate(() => {
      const button = document.querySelector<HTMLElement>('[data-testid="request.accept"]');
      button?.click();
      return button !== null;
    }), { timeout: 15_000 })
    .toBe(true);
  await expect(viewer.getByTestId('viewer.video')).toBeVisible({ timeout: 30_000 });
  const before = await framesDecoded(viewer);
  await expect.poll(() => framesDecoded(viewer), { timeout: 30_000 }).toBeGreaterThan(before + 10);

  // The picture is the display: its bottom-right corner shows the root colour, and follows a change.
  const corner = { x: 0.8, y: 0.85, w: 0.15, h: 0.1 };
  for (const [name, rgb] of [['#2080e0', [0x20, 0x80, 0xe0]], ['#e04020', [0xe0, 0x40, 0x20]]] as const) {
    x('xsetroot', '-solid', name);
    await pollUntil(`the viewer's picture shows the root colour ${name}`, () => pictureColour(viewer, corner), (c) => near(c, [...rgb], 24));
  }

  // The viewer's pointer moves the host's X pointer to the same place on its display.
  await expect(viewer.getByTestId('viewer.dc')).toHaveText('DC:open');
  // Away from the top right, where the viewer's own notices cover the picture for a while.
  for (const [fx, fy] of [[0.25, 0.5], [0.9, 0.8], [0.6, 0.3]] as const) {
    const at = await pictureSpot(viewer, fx, fy);
    await viewer.mouse.move(at.x, at.y);
    await pollUntil(`the X pointer at ${fx}, ${fy} of the display`, pointer, (p) =>
      Math.abs(p.x - fx * SCREEN.width) <= 0.02 * SCREEN.width && Math.abs(p.y - fy * SCREEN.height) <= 0.02 * SCREEN.height);
  }

  // Keys typed in the viewer reach the focused window on the host's display.
  const targetId = targetOutput.match(/Outer window is (0x[0-9a-f]+)/)?.[1];
  expect(targetId, 'xev names its window when it starts').toBeDefined();
  x('xdotool', 'windowfocus', '--sync', String(Number(targetId)));
  // The viewer takes keys once its picture was clicked; the click lands on the bare root window there.
  const spot = await pictureSpot(viewer, 0.9, 0.9);
  await viewer.mouse.click(spot.x, spot.y);
  await viewer.keyboard.type('Hi kvn');
  await viewer.keyboard.down('Shift');
  await viewer.keyboard.press('KeyX');
  await viewer.keyboard.up('Shift');
  await viewer.keyboard.press('F5');
  await expect.poll(() => pressedKeysyms(targetOutput), { timeout: 10_000 }).toEqual(['H', 'i', 'space', 'k', 'v', 'n', 'Shift_L', 'X', 'F5']);
  expect(typedText(targetOutput)).toBe('Hi kvnX');
});

/** The text a window received, from xev's "XLookupString gives 1 bytes: (68) "h"" lines of key presses. */
function typedText(output: string): string {
  let text = '';
  for (const block of output.split('\n\n')) {
    if (!block.startsWith('KeyPress')) continue;
    const m = block.match(/XLookupString gives \d+ bytes: \(([0-9a-f ]+)\) "/);
    if (m) text += String.fromCharCode(...m[1]!.trim().split(' ').map((h) => parseInt(h, 16)).filter((c) => c >= 0x20));
  }
  return text;
}

function pressedKeysyms(output: string): string[] {
  return [...output.matchAll(/^KeyPress[^]*?keysym 0x[0-9a-f]+, (\w+)\)/gm)].map((m) => m[1]!);
}
