import { expect, type Browser, type BrowserContext, type Locator, type Page } from '@playwright/test';

/** How long a page may take to register with the server, in milliseconds. */
const ONLINE_TIMEOUT_MS = 15_000;

/** One copy of the page in its own browser profile (its own ID and storage), driven as its user would. */
export class KvnPage {
  readonly console: string[] = [];

  private constructor(
    readonly context: BrowserContext,
    readonly page: Page,
  ) {
    page.on('console', (message) => this.console.push(`[${message.type()}] ${message.text()}`));
    page.on('pageerror', (error) => this.console.push(`[pageerror] ${error.message}`));
  }

  static async open(browser: Browser, url: string): Promise<KvnPage> {
    const context = await browser.newContext({ viewport: { width: 1180, height: 720 }, locale: 'ko-KR' });
    const page = await context.newPage();
    const kvn = new KvnPage(context, page);
    await page.goto(url);
    return kvn;
  }

  /** A second tab of the same profile: same ID and storage, a fresh page. */
  async reopen(url: string): Promise<KvnPage> {
    const page = await this.context.newPage();
    const kvn = new KvnPage(this.context, page);
    await page.goto(url);
    return kvn;
  }

  async close(): Promise<void> {
    await this.context.close();
  }

  get serverPill(): Locator {
    return this.page.getByTestId('titlebar.server');
  }

  get dialog(): Locator {
    return this.page.getByTestId('request.dialog');
  }

  async waitOnline(): Promise<void> {
    // A tab that reuses a profile still held by a closing tab is refused its ID until the server sees
    // the old one go; it tries again after 1, 2 and 4 s, so a loaded machine may need the third try.
    await expect(this.serverPill).toHaveText('온라인', { timeout: ONLINE_TIMEOUT_MS });
  }

  /** The device ID as the home card shows it ("123 456 789"). */
  async myId(): Promise<string> {
    const text = (await this.page.getByTestId('device.id').textContent()) ?? '';
    expect(text).toMatch(/^\d{3} \d{3} \d{3}$/);
    return text;
  }

  async revealedPassword(): Promise<string> {
    await this.page.getByTestId('device.reveal').click();
    const text = (await this.page.getByTestId('device.password').textContent()) ?? '';
    await this.page.getByTestId('device.reveal').click();
    return text;
  }

  async requestConnection(id: string, password = ''): Promise<void> {
    await this.page.getByTestId('connect.id').fill(id);
    if (password !== '') await this.page.getByTestId('connect.password').fill(password);
    await this.page.getByTestId('connect.submit').click();
  }

  toast(title: string): Locator {
    return this.page.locator('[data-testid^="toast."][role="status"]').filter({ has: this.page.getByTestId('toast.title').getByText(title, { exact: true }) });
  }

  async expectToast(title: string, message?: string): Promise<void> {
    const toast = this.toast(title).last();
    await expect(toast).toBeVisible();
    if (message !== undefined) await expect(toast.getByTestId('toast.message')).toHaveText(message);
  }

  hash(): string {
    return new URL(this.page.url()).hash;
  }

  async expectRoute(hash: string): Promise<void> {
    await expect.poll(() => this.hash()).toBe(hash);
  }

  /**
   * The sealed device password as IndexedDB holds it (a fresh IV per write), to wait for a protected
   * write to land before the test reloads.
   */
  async sealedPassword(): Promise<string> {
    return this.page.evaluate(
      () =>
        new Promise<string>((resolve) => {
          const open = indexedDB.open('kavendel-lite-secrets');
          open.onerror = () => resolve('');
          open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains('values')) return resolve('');
            const get = db.transaction('values').objectStore('values').get('kavendel-lite.device-password');
            get.onsuccess = () => {
              const sealed = get.result as { iv?: Uint8Array } | undefined;
              resolve(sealed?.iv ? Array.from(sealed.iv).join(',') : '');
              db.close();
            };
            get.onerror = () => resolve('');
          };
        }),
    );
  }

  async localStorageItem(key: string): Promise<string | null> {
    return this.page.evaluate((k) => localStorage.getItem(k), key);
  }
}
