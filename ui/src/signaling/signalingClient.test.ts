import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeSocket, quietLog } from '../test/fakeSocket';
import { MAX_INCOMING_FRAME_CHARS, SignalingClient } from './signalingClient';
import type { SignalingMessage } from './types';

const URL_A = 'ws://127.0.0.1:1/ws';

function makeClient(log = quietLog) {
  return new SignalingClient({
    url: URL_A,
    createSocket: (url) => new FakeSocket(url),
    identity: { hostname: 'Linux PC', platform: 'Linux x86_64' },
    log,
  });
}

describe('SignalingClient', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.reset();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('registers on every open with ID, password, hostname and platform', () => {
    const client = makeClient();
    client.connect('123456789', 'pw');
    FakeSocket.last().open();
    expect(client.isConnected).toBe(true);
    expect(FakeSocket.last().sentMessages()).toEqual([
      { type: 'register', id: '123456789', password: 'pw', hostname: 'Linux PC', platform: 'Linux x86_64' },
    ]);
  });

  it('backs off 1000, 2000, 4000, 8000, 16000, 16000 ms over six failed opens, then starts again after an open', () => {
    const info = vi.fn();
    const client = makeClient({ ...quietLog, info });
    client.connect('123456789');
    const delays: number[] = [];
    for (let failure = 1; failure <= 6; failure++) {
      const socketsBefore = FakeSocket.created.length;
      FakeSocket.last().fail();
      // Find the delay by advancing until a new socket appears.
      let waited = 0;
      while (FakeSocket.created.length === socketsBefore) {
        vi.advanceTimersByTime(500);
        waited += 500;
        if (waited > 60_000) throw new Error('no retry');
      }
      delays.push(waited);
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 16000]);
    expect(info).toHaveBeenCalledWith('[WS] Reconnecting in 16000ms (attempt 6)');

    FakeSocket.last().open();
    FakeSocket.last().fail();
    vi.advanceTimersByTime(999);
    const count = FakeSocket.created.length;
    vi.advanceTimersByTime(1);
    expect(FakeSocket.created.length).toBe(count + 1);
    expect(info).toHaveBeenLastCalledWith('[WS] Reconnecting in 1000ms (attempt 1)');
  });

  it('keeps retrying after many failures', () => {
    const client = makeClient();
    client.connect('123456789');
    for (let i = 0; i < 12; i++) {
      FakeSocket.last().fail();
      vi.advanceTimersByTime(16_000);
    }
    expect(FakeSocket.created).toHaveLength(13);
  });

  it('opens no second socket while one is connecting or open', () => {
    const client = makeClient();
    client.connect('123456789', 'pw');
    client.connect('123456789', 'pw');
    expect(FakeSocket.created).toHaveLength(1);
    FakeSocket.last().open();
    client.connect('123456789', 'pw');
    expect(FakeSocket.created).toHaveLength(1);
    expect(FakeSocket.last().sentMessages()).toHaveLength(1);
  });

  it('sends one new register when only the password changes on an open socket', () => {
    const client = makeClient();
    client.connect('123456789', '');
    const socket = FakeSocket.last();
    socket.open();
    client.connect('123456789', 'secret');
    expect(FakeSocket.created).toHaveLength(1);
    expect(socket.sentMessages().map((m) => [m['type'], m['password']])).toEqual([
      ['register', ''],
      ['register', 'secret'],
    ]);
  });

  it('registers with the newest password when it changed while the socket was connecting', () => {
    const client = makeClient();
    client.connect('123456789', 'old');
    client.connect('123456789', 'new');
    FakeSocket.last().open();
    expect(FakeSocket.last().sentMessages()).toEqual([expect.objectContaining({ type: 'register', password: 'new' })]);
  });

  it('after disconnect delivers one server_disconnected and schedules no retry', () => {
    const client = makeClient();
    const seen: string[] = [];
    client.subscribe((m) => seen.push(m.type));
    client.connect('123456789');
    const socket = FakeSocket.last();
    socket.open();
    client.disconnect();
    expect(socket.closeCalls).toEqual([{ code: 1000, reason: 'Client disconnect' }]);
    expect(client.isConnected).toBe(false);
    socket.closed(1000, 'Client disconnect');
    vi.advanceTimersByTime(60_000);
    expect(seen).toEqual(['server_disconnected']);
    expect(FakeSocket.created).toHaveLength(1);
  });

  it('cancels a pending retry on disconnect', () => {
    const client = makeClient();
    client.connect('123456789');
    FakeSocket.last().fail();
    client.disconnect();
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.created).toHaveLength(1);
  });

  it('tells subscribers when the server goes away and retries', () => {
    const client = makeClient();
    const seen: SignalingMessage[] = [];
    client.subscribe((m) => seen.push(m));
    client.connect('123456789');
    FakeSocket.last().open();
    FakeSocket.last().closed(1006);
    expect(seen).toEqual([{ type: 'server_disconnected' }]);
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.created).toHaveLength(2);
  });

  it('calls handlers in subscription order and keeps going past one that throws', () => {
    const error = vi.fn();
    const client = makeClient({ ...quietLog, error });
    const order: string[] = [];
    client.subscribe(() => order.push('first'));
    client.subscribe(() => {
      throw new Error('boom');
    });
    const unsubscribe = client.subscribe(() => order.push('third'));
    client.connect('123456789');
    FakeSocket.last().open();
    FakeSocket.last().receive({ type: 'register_ok', id: '123456789' });
    expect(order).toEqual(['first', 'third']);
    expect(error).toHaveBeenCalledWith('[WS] Handler error:', expect.any(Error));
    unsubscribe();
    FakeSocket.last().receive({ type: 'register_ok', id: '123456789' });
    expect(order).toEqual(['first', 'third', 'first']);
  });

  it.each([
    ['text that is not JSON', '{oops'],
    ['JSON without a type', '{"id":1}'],
    ['a JSON string', '"register_ok"'],
    ['an oversized frame', `{"type":"chat_message","text":"${'x'.repeat(MAX_INCOMING_FRAME_CHARS)}"}`],
  ])('drops %s and stays connected', (_label, frame) => {
    const warn = vi.fn();
    const client = makeClient({ ...quietLog, warn });
    const seen = vi.fn();
    client.subscribe(seen);
    client.connect('123456789');
    FakeSocket.last().open();
    FakeSocket.last().receive(frame);
    expect(seen).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[WS] Failed to parse message:', expect.anything());
    expect(client.isConnected).toBe(true);
  });

  it('drops messages sent while not open, without queueing them', () => {
    const warn = vi.fn();
    const client = makeClient({ ...quietLog, warn });
    client.connect('123456789');
    client.send({ type: 'connect_request' });
    expect(warn).toHaveBeenCalledWith('[WS] Cannot send - not connected');
    FakeSocket.last().open();
    expect(FakeSocket.last().sentMessages().map((m) => m['type'])).toEqual(['register']);
  });

  it('schedules a retry when creating the socket throws', () => {
    let attempts = 0;
    const client = new SignalingClient({
      url: URL_A,
      identity: { hostname: 'h', platform: 'p' },
      log: quietLog,
      createSocket: (url) => {
        attempts += 1;
        if (attempts === 1) throw new SyntaxError('bad url');
        return new FakeSocket(url);
      },
    });
    client.connect('123456789');
    expect(FakeSocket.created).toHaveLength(0);
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.created).toHaveLength(1);
  });

  it('moves to another server at once when the server URL changes', () => {
    const client = makeClient();
    const seen: string[] = [];
    client.subscribe((m) => seen.push(m.type));
    client.connect('123456789', 'pw');
    const old = FakeSocket.last();
    old.open();
    client.setServerUrl('wss://other.example.test/ws');
    expect(old.closeCalls).toHaveLength(1);
    expect(seen).toEqual(['server_disconnected']);
    const next = FakeSocket.last();
    expect(next.url).toBe('wss://other.example.test/ws');
    // The old socket's late close neither reaches subscribers nor schedules a retry.
    old.closed(1000);
    vi.advanceTimersByTime(60_000);
    expect(seen).toEqual(['server_disconnected']);
    expect(FakeSocket.created).toHaveLength(2);
    next.open();
    expect(next.sentMessages()[0]).toMatchObject({ type: 'register', password: 'pw' });
  });
});
