// The runner's own copy, so test() registers with the runner that loads this file.
import { expect, test, type Page } from '../../ui/node_modules/@playwright/test/index.mjs';
import { HOST_IP, TestNet, netnsAvailable } from '../../ui/e2e/fixtures/netns';
import { PAGE_URL } from '../../ui/e2e/support/hookedPage';
import { startSignalInNet } from '../../ui/e2e/support/signalServer';

const MOVES = 10_000;
/** Moves are paced one per this many milliseconds so the figure is latency, not queueing. */
const MOVE_SPACING_MS = 1;
const FILE_BYTES = 100 * 1024 * 1024;

type Hooks = {
  rtc: { sendInput(event: unknown): void; sendFile(name: string, data: string, size: number): Promise<string> };
  inputs: { at: number; nx: number }[];
  done: number;
  inputApplied(event: { nx?: number }): void;
  fileReceived(): void;
};

function installHooks() {
  const hooks = {
    inputs: [] as { at: number; nx: number }[],
    done: 0,
    inputApplied(event: { nx?: number }) {
      hooks.inputs.push({ at: performance.timeOrigin + performance.now(), nx: event.nx ?? -1 });
    },
    fileReceived() {
      hooks.done = performance.timeOrigin + performance.now();
    },
  };
  (window as unknown as { __KVN_TEST_HOOKS__: unknown }).__KVN_TEST_HOOKS__ = hooks;
}

async function open(net: TestNet, ns: string, extra: string[]): Promise<Page> {
  const browser = await net.launchBrowser(ns, extra);
  const context = await browser.newContext();
  await context.addInitScript(installHooks);
  const page = await context.newPage();
  await page.goto(PAGE_URL);
  await expect(page.getByTestId('titlebar.server')).toHaveText('온라인', { timeout: 15_000 });
  return page;
}

/** Sends `count` moves, the index carried in nx (exact in float32), and returns their send times. */
async function sendMoves(viewer: Page, count: number, offset: number): Promise<number[]> {
  return viewer.evaluate(
    async ({ count, offset, spacing }) => {
      const rtc = (window as unknown as { __KVN_TEST_HOOKS__: Hooks }).__KVN_TEST_HOOKS__.rtc;
      const sent: number[] = [];
      // A 1 ms interval (the page clamps it to about 4 ms) sends whatever moves are due: no busy loop
      // that would starve the machine's two cores.
      await new Promise<void>((resolve) => {
        let i = 0;
        const first = performance.now();
        const timer = setInterval(() => {
          while (i < count && performance.now() >= first + i * spacing) {
            sent.push(performance.timeOrigin + performance.now());
            rtc.sendInput({ eventType: 'mousemove', nx: (offset + i) / 16384, ny: 0.5, x: 0, y: 0, button: 0 });
            i += 1;
          }
          if (i >= count) {
            clearInterval(timer);
            resolve();
          }
        }, 1);
      });
      return sent;
    },
    { count, offset, spacing: MOVE_SPACING_MS },
  );
}

async function latencies(host: Page, sent: number[], offset: number): Promise<{ p50: number; p99: number; lost: number }> {
  const received = await host.evaluate(() => (window as unknown as { __KVN_TEST_HOOKS__: Hooks }).__KVN_TEST_HOOKS__.inputs);
  const byIndex = new Map<number, number>();
  for (const r of received) byIndex.set(Math.round(r.nx * 16384) - offset, r.at);
  const values: number[] = [];
  sent.forEach((at, i) => {
    const got = byIndex.get(i);
    if (got !== undefined) values.push(got - at);
  });
  values.sort((a, b) => a - b);
  const pick = (q: number) => values[Math.min(values.length - 1, Math.floor(q * values.length))] ?? NaN;
  return { p50: pick(0.5), p99: pick(0.99), lost: sent.length - values.length };
}

test('input latency and file throughput between two pages', async () => {
  const available = netnsAvailable();
  test.skip(!available.ok, available.ok ? '' : available.reason);
  const net = TestNet.create();
  try {
    await startSignalInNet(net, ['--stun-urls', `stun:${HOST_IP}:3478`]);
    const host = await open(net, net.host, ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream']);
    const viewer = await open(net, net.viewer, []);
    const hostId = ((await host.getByTestId('device.id').textContent()) ?? '').replaceAll(' ', '');
    await viewer.getByTestId('connect.id').fill(hostId);
    await viewer.getByTestId('connect.submit').click();
    await host.getByTestId('request.accept').click();
    await expect(viewer.getByTestId('viewer.dc')).toHaveText('DC:open', { timeout: 20_000 });
    await viewer.waitForTimeout(1000);

    const idle = await sendMoves(viewer, MOVES, 0);
    await host.waitForTimeout(500);
    const idleStats = await latencies(host, idle, 0);
    console.log(`[bench] input idle: ${MOVES} moves, p50 ${idleStats.p50.toFixed(2)} ms, p99 ${idleStats.p99.toFixed(2)} ms, lost ${idleStats.lost}`);

    // 100 MB from the viewer to the host while moves keep going.
    await host.evaluate(() => ((window as unknown as { __KVN_TEST_HOOKS__: Hooks }).__KVN_TEST_HOOKS__.inputs = []));
    const started = await viewer.evaluate((bytes) => {
      const data = new Uint8Array(bytes).fill(0x5a);
      let binary = '';
      for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
      const base64 = btoa(binary);
      const at = performance.timeOrigin + performance.now();
      const rtc = (window as unknown as { __KVN_TEST_HOOKS__: Hooks }).__KVN_TEST_HOOKS__.rtc;
      void rtc.sendFile('bench.bin', base64, bytes);
      return at;
    }, FILE_BYTES);
    const busy = await sendMoves(viewer, 2000, 0);
    const busyStats = await latencies(host, busy, 0);
    await expect.poll(() => host.evaluate(() => (window as unknown as { __KVN_TEST_HOOKS__: Hooks }).__KVN_TEST_HOOKS__.done), { timeout: 300_000 }).toBeGreaterThan(0);
    const done = await host.evaluate(() => (window as unknown as { __KVN_TEST_HOOKS__: Hooks }).__KVN_TEST_HOOKS__.done);
    const seconds = (done - started) / 1000;
    console.log(`[bench] file: ${FILE_BYTES / 1048576} MB in ${seconds.toFixed(2)} s = ${(FILE_BYTES / 1048576 / seconds).toFixed(1)} MB/s`);
    console.log(`[bench] input during transfer: ${busy.length} moves, p50 ${busyStats.p50.toFixed(2)} ms, p99 ${busyStats.p99.toFixed(2)} ms, lost ${busyStats.lost}`);
  } finally {
    await net.teardown();
  }
});
