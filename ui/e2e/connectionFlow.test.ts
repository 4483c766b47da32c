import { expect, test, type Browser } from '@playwright/test';
import { KvnPage } from './support/kvnPage';
import { SignalServer } from './support/signalServer';

// Two copies of the page in the browser runtime, each in its own profile, talking through the real
// signaling server that also serves them.

const STATE_KEY = 'kavendel-lite-state';
const opened: KvnPage[] = [];
const servers: SignalServer[] = [];

async function startServer(options: { requestTimeoutSecs?: number } = {}): Promise<SignalServer> {
  const server = await SignalServer.start(options);
  servers.push(server);
  return server;
}

async function openPage(browser: Browser, server: SignalServer): Promise<KvnPage> {
  const kvn = await KvnPage.open(browser, server.pageUrl);
  opened.push(kvn);
  await kvn.waitOnline();
  return kvn;
}

async function hostAndViewer(browser: Browser, server: SignalServer) {
  const host = await openPage(browser, server);
  const viewer = await openPage(browser, server);
  return { host, viewer, hostId: await host.myId(), viewerId: await viewer.myId() };
}

/** The viewer asks, the host's user accepts; both end up in the session. */
async function acceptedSession(host: KvnPage, viewer: KvnPage, hostId: string) {
  await viewer.requestConnection(hostId);
  await expect(host.dialog).toBeVisible();
  await host.page.getByTestId('request.accept').click();
  await viewer.expectRoute('#/viewer');
  await expect(host.page.getByTestId('sidebar.session')).toBeVisible();
}

async function expectHome(kvn: KvnPage) {
  await expect(kvn.page.getByTestId('home')).toBeVisible();
  expect(['', '#/']).toContain(kvn.hash());
}

test.afterEach(async ({}, testInfo) => {
  if (testInfo.status !== testInfo.expectedStatus) {
    for (const [i, kvn] of opened.entries()) await testInfo.attach(`page-${i}-console.txt`, { body: kvn.console.join('\n') });
    for (const [i, server] of servers.entries()) await testInfo.attach(`server-${i}.log`, { body: server.log });
  }
  for (const kvn of opened.splice(0)) await kvn.close().catch(() => undefined);
  for (const server of servers.splice(0)) await server.stop();
});

test('both pages register and show themselves online', async ({ browser }) => {
  const server = await startServer();
  for (let i = 0; i < 2; i++) {
    const kvn = await openPage(browser, server);
    const id = await kvn.myId();
    await kvn.expectToast('서버 연결됨', `ID: ${id.replaceAll(' ', '')}`);
    await expect(kvn.page.getByTestId('sidebar.status.line')).toHaveText('서버 연결됨');
    await expect(kvn.page.getByTestId('titlebar.id')).toHaveText(id);
    await expect(kvn.page.locator('#boot-splash')).toHaveCount(0);
  }
});

test('an accepted request takes the viewer to the remote view and creates both sessions', async ({ browser }) => {
  const server = await startServer();
  const { host, viewer, hostId, viewerId } = await hostAndViewer(browser, server);

  await viewer.requestConnection(hostId);
  await viewer.expectToast('연결 요청 중...', '상대방 응답 대기');
  await expect(viewer.page.getByTestId('connect.submit')).toHaveText('연결 중...');
  await expect(viewer.page.getByTestId('connect.submit')).toBeDisabled();

  await expect(host.dialog).toBeVisible();
  await expect(host.dialog.getByText('원격 접속 요청')).toBeVisible();
  await expect(host.page.getByTestId('request.fromId')).toHaveText(`ID: ${viewerId}`);
  await expect(host.page.getByTestId('request.hostname')).toHaveText('Linux PC');
  await expect(host.page.getByTestId('request.countdown')).toHaveText(/^(30|29|28)s$/);
  await host.page.getByTestId('request.accept').click();
  await expect(host.dialog).toBeHidden();

  await viewer.expectRoute('#/viewer');
  await expect(viewer.page.getByText('원격 화면 연결 중...')).toBeVisible();
  await expect(viewer.page.getByText('상대방 화면을 불러오고 있습니다')).toBeVisible();

  await expect(host.page.getByTestId('sidebar.status.line')).toHaveText('원격 접속 중');
  await expect(host.page.getByTestId('sidebar.session')).toHaveText('Linux PC');
  await expect(host.page.getByTestId('titlebar.latency')).toHaveText('—');

  // The viewer remembers the host among its recent peers, stored with the state.
  const stored = JSON.parse((await viewer.localStorageItem(STATE_KEY)) ?? '{}') as { recentPeers?: { id: string; lastSeen: string }[] };
  expect(stored.recentPeers?.[0]).toMatchObject({ id: hostId.replaceAll(' ', ''), lastSeen: '방금' });
  // The host trusts the viewer for the next five minutes.
  const trusted = JSON.parse((await host.localStorageItem('kvn.trustedPeers')) ?? '{}') as Record<string, number>;
  expect(Object.keys(trusted)).toEqual([viewerId.replaceAll(' ', '')]);
});

test('a rejected request tells the viewer and leaves both at home', async ({ browser }) => {
  const server = await startServer();
  const { host, viewer, hostId } = await hostAndViewer(browser, server);
  await viewer.requestConnection(hostId);
  await expect(host.dialog).toBeVisible();
  await host.page.getByTestId('request.reject').click();
  await viewer.expectToast('거절됨', '상대방이 연결을 거절했습니다');
  await expect(viewer.page.getByTestId('connect.submit')).toHaveText('접속하기');
  await expect(host.dialog).toBeHidden();
  await expectHome(viewer);
  expect(await host.localStorageItem('kvn.trustedPeers')).toBeNull();
});

test('an unanswered request times out on the server', async ({ browser }) => {
  const server = await startServer({ requestTimeoutSecs: 2 });
  const { host, viewer, hostId } = await hostAndViewer(browser, server);
  await viewer.requestConnection(hostId);
  await expect(host.dialog).toBeVisible();
  await viewer.expectToast('시간 초과', '응답이 없습니다');
  await expect(viewer.page.getByTestId('connect.submit')).toHaveText('접속하기');
});

test('a request to an offline device fails with the server\'s reason', async ({ browser }) => {
  const server = await startServer();
  const viewer = await openPage(browser, server);
  const unknown = (await viewer.myId()).startsWith('000') ? '999 999 990' : '000 000 001';
  await viewer.requestConnection(unknown);
  await viewer.expectToast('연결 실패', '상대방이 오프라인입니다');
  await expect(viewer.page.getByTestId('connect.submit')).toHaveText('접속하기');
});

test('the unattended password admits the viewer without asking the host', async ({ browser }) => {
  const server = await startServer();
  const { host, viewer, hostId } = await hostAndViewer(browser, server);
  // Switch unattended access on the way the settings screen stores it, then reload.
  await host.page.evaluate((key) => {
    const state = JSON.parse(localStorage.getItem(key) ?? '{}') as { settings?: Record<string, unknown> | null };
    state.settings = { ...(state.settings ?? {}), allowUnattended: true };
    localStorage.setItem(key, JSON.stringify(state));
  }, STATE_KEY);
  await host.page.reload();
  await host.waitOnline();
  await expect(host.page.getByTestId('device.caption')).toHaveText('이 비밀번호를 입력하면 수락 없이 바로 접속됩니다. 클릭하여 직접 수정 가능.');
  const password = await host.revealedPassword();
  expect(password).toMatch(/^[a-km-np-z2-9]{8}$/);

  // A wrong password still leaves the decision to the host's user.
  await viewer.requestConnection(hostId, 'wrongpw9');
  await expect(host.dialog).toBeVisible();
  await host.page.getByTestId('request.reject').click();
  await viewer.expectToast('거절됨');

  await viewer.page.getByTestId('connect.password').fill(password);
  await viewer.page.getByTestId('connect.password').press('Enter');
  await viewer.expectRoute('#/viewer');
  await host.expectToast('무인 접속', 'Linux PC 연결됨');
  await expect(host.dialog).toBeHidden();
  await expect(host.page.getByTestId('sidebar.session')).toHaveText('Linux PC');
});

test('a peer accepted by hand reconnects within five minutes without the dialog', async ({ browser }) => {
  const server = await startServer();
  const { host, viewer, hostId } = await hostAndViewer(browser, server);
  await acceptedSession(host, viewer, hostId);

  // The viewer's tab goes away (the host is told), and the same profile comes back in a new tab.
  const again = await viewer.reopen(server.pageUrl);
  opened.push(again);
  await viewer.page.close();
  await host.expectToast('연결 종료됨', '상대방이 접속을 종료했습니다');
  await again.waitOnline();

  await again.requestConnection(hostId);
  await host.expectToast('자동 수락', 'Linux PC (5분 내 재접속)');
  await again.expectRoute('#/viewer');
  await expect(host.dialog).toBeHidden();
  await expect(host.page.getByTestId('sidebar.session')).toBeVisible();
});

test('peer_disconnected returns each side to the home screen', async ({ browser }) => {
  const server = await startServer();
  const { host, viewer, hostId } = await hostAndViewer(browser, server);

  // The host wanders to another view during the session; the end brings it home.
  await acceptedSession(host, viewer, hostId);
  await host.page.getByTestId('sidebar.menu.settings').click();
  await host.expectRoute('#/settings');
  await viewer.close();
  await host.expectToast('연결 종료됨', '상대방이 접속을 종료했습니다');
  await expectHome(host);
  await expect(host.page.getByTestId('sidebar.session')).toHaveCount(0);
  await expect(host.page.getByTestId('sidebar.status.line')).toHaveText('서버 연결됨');

  // The other direction: the host goes away while a viewer is on the remote view.
  const second = await openPage(browser, server);
  await acceptedSession(host, second, hostId);
  await host.close();
  await second.expectToast('연결 종료됨', '상대방이 접속을 종료했습니다');
  await expectHome(second);
  await expect(second.page.getByTestId('sidebar.status.line')).toHaveText('서버 연결됨');
});

test('both pages go offline when the server dies and come back on their own', async ({ browser }) => {
  test.setTimeout(90_000);
  const server = await startServer();
  const { host, viewer, hostId } = await hostAndViewer(browser, server);

  await server.kill();
  for (const kvn of [host, viewer]) {
    await expect(kvn.serverPill).toHaveText('오프라인');
    await expect(kvn.page.getByTestId('sidebar.status.line')).toHaveText('서버 연결 중');
  }
  await server.launch();
  for (const kvn of [host, viewer]) await expect(kvn.serverPill).toHaveText('온라인', { timeout: 30_000 });

  // Registration is really back: a request goes through.
  await viewer.requestConnection(hostId);
  await expect(host.dialog).toBeVisible();
});
