// A page of the product in a Chromium inside a test namespace, with the test hooks the engine reports
// into, and what the WebRTC suites read from it.
import { expect, type Browser, type Page } from '@playwright/test';
import { SERVICE_PORT } from '../fixtures/netns';

export const PAGE_URL = `http://127.0.0.1:${SERVICE_PORT}/index.html`;

export interface HookWindow {
  __KVN_TEST_HOOKS__: {
    rtc: {
      pc: RTCPeerConnection | null;
      hasStream: boolean;
      state: string;
      onEvent(listener: (name: string, payload: unknown) => void): () => void;
      setQuality(quality: string): Promise<void>;
    };
    inputs: Record<string, unknown>[];
    files: { name: string; data: string }[];
    events: { name: string; payload: unknown; at: number }[];
  };
}

/** Installed before the page's own scripts: the engine finds it at load and reports into it. */
function installHooks() {
  const hooks = {
    inputs: [] as unknown[],
    files: [] as unknown[],
    events: [] as unknown[],
    inputApplied(event: unknown) {
      hooks.inputs.push(event);
    },
    fileReceived(name: string, data: string) {
      hooks.files.push({ name, data });
    },
  };
  (window as unknown as { __KVN_TEST_HOOKS__: unknown }).__KVN_TEST_HOOKS__ = hooks;
}

export async function openPage(browser: Browser, log: string[]): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1180, height: 720 }, locale: 'ko-KR' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: `http://127.0.0.1:${SERVICE_PORT}` });
  await context.addInitScript(installHooks);
  const page = await context.newPage();
  page.on('console', (m) => log.push(`[${m.type()}] ${m.text()}`));
  page.on('pageerror', (e) => log.push(`[pageerror] ${e.message}`));
  await page.goto(PAGE_URL);
  await expect(page.getByTestId('titlebar.server')).toHaveText('온라인', { timeout: 15_000 });
  await page.evaluate(() => {
    const hooks = (window as unknown as HookWindow).__KVN_TEST_HOOKS__;
    hooks.rtc.onEvent((name, payload) => hooks.events.push({ name, payload, at: performance.now() }));
  });
  return page;
}

export async function events(page: Page, name: string): Promise<{ payload: unknown; at: number }[]> {
  return page.evaluate((n) => (window as unknown as HookWindow).__KVN_TEST_HOOKS__.events.filter((e) => e.name === n), name);
}

export async function framesDecoded(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const pc = (window as unknown as HookWindow).__KVN_TEST_HOOKS__.rtc.pc;
    if (!pc) return 0;
    let frames = 0;
    (await pc.getStats()).forEach((entry: { type: string; kind?: string; framesDecoded?: number }) => {
      if (entry.type === 'inbound-rtp' && entry.kind === 'video') frames = entry.framesDecoded ?? 0;
    });
    return frames;
  });
}

/**
 * Waits until the browser in a namespace gathers a host candidate on the test link: a browser that has
 * not yet seen its interfaces would start the session without any path.
 */
export async function expectCandidates(page: Page, name: string): Promise<void> {
  for (let attempt = 1; attempt <= 3; attempt++) {
    const found = await page.evaluate(async () => {
      const pc = new RTCPeerConnection();
      pc.createDataChannel('probe');
      const gathered = new Promise<boolean>((resolve) => {
        pc.onicecandidate = (e) => {
          if (e.candidate?.address?.startsWith('10.99.')) resolve(true);
          else if (!e.candidate) resolve(false);
        };
        setTimeout(() => resolve(false), 5000);
      });
      await pc.setLocalDescription(await pc.createOffer());
      const ok = await gathered;
      pc.close();
      return ok;
    });
    if (found) return;
    console.log(`[netns] ${name}: no candidate on the test link yet (attempt ${attempt})`);
  }
  throw new Error(`${name}: the browser gathers no ICE candidate on the test link`);
}
