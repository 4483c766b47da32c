import { defineConfig } from '@playwright/test';

// End-to-end suites drive Debian's Chromium (never a downloaded browser) and the real app over CDP.
// The machine has two cores: one worker keeps WebRTC and the app from starving each other.
export default defineConfig({
  testDir: './e2e',
  testMatch: '**/*.test.ts',
  workers: 1,
  timeout: 120_000,
  forbidOnly: !!process.env['CI'],
  retries: process.env['CI'] ? 1 : 0,
  use: {
    trace: 'on-first-retry',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        // A host page asks for the screen when a session starts: refuse at once instead of showing the
        // picker, which holds the page in headless Chromium. Suites that share a screen (e2e/rtc) launch
        // their own browsers inside test namespaces, so no WebRTC leaves loopback here.
        '--use-fake-ui-for-media-stream=deny'],
    },
  },
});
