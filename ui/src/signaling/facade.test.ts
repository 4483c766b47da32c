import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClientStore } from '../store/clientStore';
import { FakeSocket, quietLog } from '../test/fakeSocket';
import { MemorySecrets, MemoryStorage } from '../test/memoryStorage';
import { SignalingFacade } from './facade';
import { SignalingClient } from './signalingClient';

const DEFAULT = 'ws://127.0.0.1:8787/ws';

function setup(settings: Record<string, unknown> = {}) {
  const storage = new MemoryStorage();
  storage.setItem('kavendel-lite-state', JSON.stringify({ myId: '012 345 678', settings }));
  const secrets = new MemorySecrets();
  secrets.values.set('kavendel-lite.device-password', 'vaultpw2');
  const { store, ready } = createClientStore({ storage, secrets, defaultSignalingUrl: DEFAULT, log: quietLog, schedule: () => undefined });
  const client = new SignalingClient({ url: DEFAULT, createSocket: (url) => new FakeSocket(url), identity: { hostname: 'h', platform: 'p' }, log: quietLog });
  const facade = new SignalingFacade({ client, store, ready, defaultUrl: DEFAULT, location: undefined });
  return { store, ready, client, facade };
}

describe('SignalingFacade', () => {
  beforeEach(() => {
    FakeSocket.reset();
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('connects once the password is known, with the bare ID and no password while unattended access is off', async () => {
    const { ready } = setup();
    expect(FakeSocket.created).toHaveLength(0);
    await ready;
    await Promise.resolve();
    FakeSocket.last().open();
    expect(FakeSocket.last().sentMessages()[0]).toMatchObject({ type: 'register', id: '012345678', password: '' });
  });

  it('registers again on the open socket when unattended access is switched on and when the password changes', async () => {
    const { store, ready } = setup();
    await ready;
    await Promise.resolve();
    const socket = FakeSocket.last();
    socket.open();
    store.getState().updateSettings({ allowUnattended: true });
    store.getState().refreshPassword();
    store.getState().updateSettings({ language: 'en' }); // not the registration password: nothing sent
    expect(FakeSocket.created).toHaveLength(1);
    expect(socket.sentMessages().map((m) => m['password'])).toEqual(['', 'vaultpw2', store.getState().myPassword]);
  });

  it('hands messages to the latest handler only and stops after release', async () => {
    const { facade, ready } = setup();
    await ready;
    await Promise.resolve();
    const first = vi.fn();
    const second = vi.fn();
    facade.setHandler(first);
    facade.setHandler(second);
    FakeSocket.last().open();
    FakeSocket.last().receive({ type: 'register_ok', id: '012345678' });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith({ type: 'register_ok', id: '012345678' });
    facade.release();
    FakeSocket.last().receive({ type: 'register_ok', id: '012345678' });
    expect(second).toHaveBeenCalledTimes(1);
    expect(FakeSocket.last().closeCalls).toHaveLength(0); // releasing keeps the connection
  });

  it('sends the catalogue messages with IDs stripped of blanks', async () => {
    const { facade, ready } = setup();
    await ready;
    await Promise.resolve();
    const socket = FakeSocket.last();
    socket.open();
    const ops = facade.operations;
    ops.requestConnection('987 654 321', '');
    ops.respondToConnection('sess-1', false);
    ops.sendChatMessage('987654321', 'hello');
    ops.disconnectSession('sess-1');
    const [, request, response, chat, disconnect] = socket.sentMessages();
    expect(request).toEqual({ type: 'connect_request', fromId: '012345678', toId: '987654321', password: '' });
    expect(response).toEqual({ type: 'connect_response', sessionId: 'sess-1', accepted: false });
    expect(chat).toMatchObject({ type: 'chat_message', targetId: '987654321', text: 'hello' });
    expect(chat && 'attachment' in chat).toBe(false);
    expect(disconnect).toEqual({ type: 'disconnect', sessionId: 'sess-1' });
    expect(ops.isConnected).toBe(true);
  });

  it('reconnects to the server the user sets and back to the default when it is cleared', async () => {
    const { store, ready } = setup({ signalingServer: 'ws://127.0.0.1:9000/ws' });
    await ready;
    await Promise.resolve();
    expect(FakeSocket.last().url).toBe('ws://127.0.0.1:9000/ws');
    FakeSocket.last().open();
    store.getState().updateSettings({ signalingServer: '' });
    expect(FakeSocket.created.map((s) => s.url)).toEqual(['ws://127.0.0.1:9000/ws', DEFAULT]);
  });
});
