import { expect, test, type Page } from '@playwright/test';
import { spawnSync } from 'node:child_process';
import { HOST_IP, TestNet, netnsAvailable } from '../fixtures/netns';
import { startSignalInNet } from '../support/signalServer';
import { events, expectCandidates, framesDecoded, openPage, type HookWindow } from '../support/hookedPage';

// A page-hosted session between two Chromiums in namespaces of their own, through the real signaling
// server, with real WebRTC: video, input, a file, clipboard text and statistics.

const available = netnsAvailable();
test.skip(!available.ok, available.ok ? '' : available.reason);
test.describe.configure({ mode: 'serial', timeout: 120_000 });

/** Chromium's synthetic capture source stands in for the screen. */
const FAKE_CAPTURE = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];

interface Session {
  net: TestNet;
  host: Page;
  viewer: Page;
  logs: { host: string[]; viewer: string[] };
}

async function startSession(options: { relay?: boolean } = {}): Promise<Session> {
  const net = TestNet.create();
  const logs = { host: [] as string[], viewer: [] as string[] };
  const session = { net, logs } as Session;
  try {
    const secret = `kvn-e2e-${process.pid}-${Date.now()}`;
    // The credential endpoint answers with a list either way, so the page's cache path is the one used.
    const turnArgs: string[] = ['--stun-urls', `stun:${HOST_IP}:3478`];
    if (options.relay) {
      net.spawn(net.host, 'turnserver', 'turnserver', [
        '-n', `--listening-ip=${HOST_IP}`, `--relay-ip=${HOST_IP}`, '--listening-port=3478', '--min-port=49160', '--max-port=49200',
        '--use-auth-secret', `--static-auth-secret=${secret}`, '--realm=kavendel.test', '--no-tls', '--no-dtls', '--no-cli',
        '--log-file=stdout', '--simple-log', `--userdb=/tmp/${net.host}-turndb`, `--pidfile=/tmp/${net.host}-turn.pid`,
      ]);
      turnArgs.push('--turn-urls', `turn:${HOST_IP}:3478?transport=udp`);
    }
    await startSignalInNet(net, turnArgs, options.relay ? { KVN_SIGNAL_TURN_SECRET: secret } : {});
    const [hostBrowser, viewerBrowser] = await Promise.all([net.launchBrowser(net.host, FAKE_CAPTURE), net.launchBrowser(net.viewer)]);
    session.host = await openPage(hostBrowser, logs.host);
    session.viewer = await openPage(viewerBrowser, logs.viewer);
    if (options.relay) {
      for (const page of [session.host, session.viewer]) {
        await page.evaluate(() => {
          (window as unknown as { __KVN_TEST_HOOKS__: { iceTransportPolicy?: string } }).__KVN_TEST_HOOKS__.iceTransportPolicy = 'relay';
        });
      }
    }
    for (const [name, page] of [['host', session.host], ['viewer', session.viewer]] as const) await expectCandidates(page, name);
    const hostId = ((await session.host.getByTestId('device.id').textContent()) ?? '').replaceAll(' ', '');
    await session.viewer.getByTestId('connect.id').fill(hostId);
    await session.viewer.getByTestId('connect.submit').click();
    await session.host.getByTestId('request.accept').click();
    await expect.poll(() => new URL(session.viewer.url()).hash).toBe('#/viewer');
    await expect(session.viewer.getByTestId('viewer.video')).toBeVisible({ timeout: 20_000 });
    return session;
  } catch (error) {
    await endSession(session, true);
    throw error;
  }
}

async function endSession(session: Session, failed: boolean): Promise<void> {
  if (failed) {
    for (const [name, page] of [['host', session.host], ['viewer', session.viewer]] as const) {
      const ice = await page
        ?.evaluate(async () => {
          const pc = (window as unknown as HookWindow).__KVN_TEST_HOOKS__.rtc.pc;
          if (!pc) return 'no connection';
          const parts: string[] = [pc.connectionState, pc.iceConnectionState, pc.iceGatheringState];
          (await pc.getStats()).forEach((e: { type: string; candidateType?: string; address?: string; state?: string }) => {
            if (e.type.endsWith('candidate')) parts.push(`${e.type}:${e.candidateType}:${e.address}`);
            if (e.type === 'candidate-pair') parts.push(`pair:${e.state}`);
          });
          return parts.join(' ');
        })
        .catch((error: unknown) => String(error));
      console.log(`--- ${name} ICE: ${ice}`);
    }
    console.log('--- host page ---\n' + session.logs.host.slice(-80).join('\n'));
    console.log('--- viewer page ---\n' + session.logs.viewer.slice(-80).join('\n'));
    for (const [name, log] of session.net.logs) console.log(`--- ${name} ---\n${log.slice(-4000)}`);
  }
  await session.net.teardown();
  expect(session.net.leftovers()).toEqual([]);
}

/** Runs the body on a fresh session and always tears the network down. */
/** How long a fresh session may take to reach "connected" on both pages, in milliseconds. */
const CONNECT_TIMEOUT_MS = 20_000;

async function bothConnected(session: Session): Promise<boolean> {
  const deadline = Date.now() + CONNECT_TIMEOUT_MS;
  while (Date.now() < deadline) {
    const states = await Promise.all(
      [session.host, session.viewer].map((page) => page.evaluate(() => (window as unknown as HookWindow).__KVN_TEST_HOOKS__.rtc.pc?.connectionState ?? 'none')),
    );
    if (states.every((state) => state === 'connected')) return true;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  return false;
}

/**
 * A fresh session on a fresh network. Now and then (about one set-up in eight here) the viewer's
 * Chromium gathers no candidate at all for its first connection while a probe connection in the same
 * page does; that set-up is reported and made once more, so the suite tests the session, not that race.
 */
async function connectedSession(options: { relay?: boolean }): Promise<Session> {
  for (let attempt = 1; ; attempt++) {
    const session = await startSession(options);
    if (await bothConnected(session)) return session;
    if (attempt >= 2) return session; // the body's own checks report what is missing
    console.log(`[netns] set-up ${attempt}: no connection within ${CONNECT_TIMEOUT_MS} ms; starting again`);
    await endSession(session, true);
  }
}

async function withSession(options: { relay?: boolean }, body: (session: Session) => Promise<void>): Promise<void> {
  const session = await connectedSession(options);
  let failed = true;
  try {
    await body(session);
    failed = false;
  } finally {
    await endSession(session, failed);
  }
}

async function expectVideoFlowing(viewer: Page): Promise<void> {
  const before = await framesDecoded(viewer);
  await expect.poll(() => framesDecoded(viewer), { timeout: 10_000 }).toBeGreaterThan(before + 10);
}

test('a page-hosted session carries video, input, a file, clipboard text and statistics', async () => {
  await withSession({}, async ({ host, viewer }) => {
    // Video: frames decode and the picture is not blank.
    await expectVideoFlowing(viewer);
    const spread = await viewer.getByTestId('viewer.video').evaluate((video: HTMLVideoElement) => {
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 36;
      const ctx = canvas.getContext('2d')!;
      ctx.drawImage(video, 0, 0, 64, 36);
      const data = ctx.getImageData(0, 0, 64, 36).data;
      let min = 255;
      let max = 0;
      for (let i = 0; i < data.length; i += 4) {
        const luma = (data[i]! + data[i + 1]! + data[i + 2]!) / 3;
        min = Math.min(min, luma);
        max = Math.max(max, luma);
      }
      return max - min;
    });
    expect(spread).toBeGreaterThan(20);

    // Input: a click, a hover move, a wheel turn and a key, in that order and encoding.
    await expect(viewer.getByTestId('viewer.dc')).toHaveText('DC:open');
    const box = (await viewer.getByTestId('viewer.video').boundingBox())!;
    await viewer.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await viewer.waitForTimeout(100);
    await viewer.mouse.move(box.x + box.width / 4, box.y + box.height / 4);
    await viewer.waitForTimeout(100);
    await viewer.mouse.wheel(0, 120);
    await viewer.waitForTimeout(100);
    await viewer.keyboard.press('a');
    const inputs = async () => host.evaluate(() => (window as unknown as HookWindow).__KVN_TEST_HOOKS__.inputs);
    await expect.poll(async () => (await inputs()).length).toBeGreaterThanOrEqual(7);
    const received = await inputs();
    expect(received.map((e) => e['eventType'])).toEqual(['mousemove', 'mousedown', 'mouseup', 'mousemove', 'wheel', 'keydown', 'keyup']);
    // Pointer events arrive in the binary form (fractions only, float32), keys as JSON text.
    expect(received[1]).toEqual({ eventType: 'mousedown', nx: expect.closeTo(0.5, 2), ny: expect.closeTo(0.5, 2), button: 0 });
    expect(received[3]).toEqual({ eventType: 'mousemove', nx: expect.closeTo(0.25, 2), ny: expect.closeTo(0.25, 2), button: 0 });
    expect(received[4]).toEqual({ eventType: 'wheel', deltaX: 0, deltaY: 120 });
    expect(received[5]).toEqual({ eventType: 'keydown', key: 'a', code: 'KeyA' });

    // A 5 MB file dropped on the picture arrives byte-identical, with progress.
    const sentHash = await viewer.getByTestId('viewer.area').evaluate(async (area) => {
      const bytes = new Uint8Array(5 * 1024 * 1024);
      let seed = 12345;
      for (let i = 0; i < bytes.length; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        bytes[i] = seed >>> 24;
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'capture.bin'));
      area.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
    });
    await expect
      .poll(async () => (await events(host, 'file-received')).length, { timeout: 30_000 })
      .toBe(1)
      .catch(async (error: unknown) => {
        const names = async (page: Page) =>
          page.evaluate(() => (window as unknown as HookWindow).__KVN_TEST_HOOKS__.events.map((e) => `${e.name}:${String(JSON.stringify(e.payload)).slice(0, 80)}`));
        console.log('host events', (await names(host)).slice(-30), 'viewer events', (await names(viewer)).slice(-30));
        throw error;
      });
    const arrived = await host.evaluate(async () => {
      const file = (window as unknown as HookWindow).__KVN_TEST_HOOKS__.files[0]!;
      const binary = atob(file.data);
      const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
      const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
      return { name: file.name, size: bytes.length, hash };
    });
    expect(arrived).toEqual({ name: 'capture.bin', size: 5 * 1024 * 1024, hash: sentHash });
    const progress = (await events(host, 'file-progress')).map((e) => (e.payload as { progress: number }).progress);
    expect(progress.length).toBeGreaterThan(10);
    expect(progress.at(-1)).toBe(100);
    expect(await events(viewer, 'file-sent')).toHaveLength(1);

    // Clipboard text crosses both ways.
    const fromHost = `호스트 클립보드 ${Date.now()}`;
    await host.evaluate((text) => navigator.clipboard.writeText(text), fromHost);
    await expect.poll(async () => (await events(viewer, 'clipboard-text')).map((e) => (e.payload as { text: string }).text), { timeout: 10_000 }).toContain(fromHost);
    const fromViewer = `viewer clipboard ${Date.now()}`;
    await viewer.evaluate((text) => navigator.clipboard.writeText(text), fromViewer);
    await expect.poll(async () => (await events(host, 'clipboard-text')).map((e) => (e.payload as { text: string }).text), { timeout: 10_000 }).toContain(fromViewer);

    // Statistics every 2 s with the round-trip time measured.
    await expect.poll(async () => (await events(viewer, 'stats')).length, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);
    const stats = await events(viewer, 'stats');
    const gaps = stats.slice(1).map((s, i) => s.at - stats[i]!.at);
    const median = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)]!;
    expect(median).toBeGreaterThan(1900);
    expect(median).toBeLessThan(2100);
    for (const gap of gaps) expect(gap).toBeGreaterThan(1000);
    const summaries = stats.map((s) => s.payload as { latencyMs: number; fps: number });
    expect(summaries.some((s) => s.fps > 0)).toBe(true);
    expect(summaries.some((s) => s.latencyMs > 0)).toBe(true);

    // "고화질" under a 5 Mbps cap limits the host's sender to 5000000 bit/s.
    const maxBitrate = await host.evaluate(async () => {
      localStorage.setItem('kvn.maxBandwidthMbps', '5');
      const rtc = (window as unknown as HookWindow).__KVN_TEST_HOOKS__.rtc;
      await rtc.setQuality('high');
      const sender = rtc.pc!.getSenders().find((s) => s.track?.kind === 'video')!;
      return sender.getParameters().encodings[0]?.maxBitrate;
    });
    expect(maxBitrate).toBe(5_000_000);
  });
});

test('a cut link leads to reconnect rounds and, once restored, video on a fresh connection', async () => {
  await withSession({}, async ({ net, host, viewer, logs }) => {
    await expectVideoFlowing(viewer);
    net.linkDown();
    try {
      // Chromium notices the loss after about 5 to 7 s of silence.
      await expect.poll(async () => (await events(viewer, 'reconnecting')).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(1);
    } finally {
      net.linkUp();
    }
    expect((await events(viewer, 'disconnected')).length).toBeGreaterThanOrEqual(1);
    expect((await events(viewer, 'reconnecting'))[0]!.payload).toEqual({ attempt: 1 });
    // The round's screen_request reaches the host, which offers a fresh connection; the viewer takes it.
    await expect.poll(() => logs.host.some((line) => line.includes('sending a fresh offer: screen_request')), { timeout: 20_000 }).toBe(true);
    await expect.poll(async () => (await events(viewer, 'stream-received')).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(2);
    await expectVideoFlowing(viewer);
    void host;
  });
});

test('with relay forced, video flows through the TURN server', async () => {
  test.skip(spawnSync('sh', ['-c', 'command -v turnserver']).status !== 0, 'turnserver (Debian package coturn) is missing');
  await withSession({ relay: true }, async ({ viewer }) => {
    await expectVideoFlowing(viewer);
    const types = await viewer.evaluate(async () => {
      const pc = (window as unknown as HookWindow).__KVN_TEST_HOOKS__.rtc.pc!;
      const report = await pc.getStats();
      const byId = new Map<string, { candidateType?: string }>();
      report.forEach((entry: { id: string; candidateType?: string }) => byId.set(entry.id, entry));
      const found: string[] = [];
      report.forEach((entry: { type: string; state?: string; nominated?: boolean; localCandidateId?: string; remoteCandidateId?: string }) => {
        if (entry.type === 'candidate-pair' && entry.state === 'succeeded' && entry.nominated) {
          found.push(`${byId.get(entry.localCandidateId ?? '')?.candidateType}/${byId.get(entry.remoteCandidateId ?? '')?.candidateType}`);
        }
      });
      return found;
    });
    expect(types).toContain('relay/relay');
  });
});
