import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemorySecrets, MemoryStorage } from '../test/memoryStorage';
import {
  createClientStore,
  DEVICE_PASSWORD_SECRET,
  JUST_NOW,
  registrationPassword,
  STATE_KEY,
  type ClientStoreDeps,
} from './clientStore';
import type { RecentPeer } from './types';

const DEFAULT_URL = 'wss://signal.example.test/ws';
const quiet = { info: () => undefined, warn: () => undefined };

function peer(id: string, extra: Partial<RecentPeer> = {}): RecentPeer {
  return { id, name: `PC ${id}`, platform: 'Win32', lastSeen: '어제', online: false, favorite: false, ...extra };
}

describe('ClientStore persistence', () => {
  let storage: MemoryStorage;
  let secrets: MemorySecrets;
  const make = (extra: Partial<ClientStoreDeps> = {}) =>
    createClientStore({ storage, secrets, defaultSignalingUrl: DEFAULT_URL, log: quiet, ...extra });

  beforeEach(() => {
    vi.useFakeTimers();
    storage = new MemoryStorage();
    secrets = new MemorySecrets();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('writes the state key at once on first run, without the password in clear', async () => {
    const { store, ready } = make();
    const stored = storage.json(STATE_KEY) as Record<string, unknown>;
    expect(Object.keys(stored).sort()).toEqual(['myId', 'myPassword', 'recentPeers', 'settings']);
    expect(stored['myId']).toBe(store.getState().myId);
    expect(stored['recentPeers']).toEqual([]);
    expect(stored['settings']).toBeNull();
    expect(stored['myPassword']).toBe('');
    await ready;
    expect(secrets.values.get(DEVICE_PASSWORD_SECRET)).toBe(store.getState().myPassword);
  });

  it('yields the same ID and password after a reload, with default settings', async () => {
    const first = make();
    await first.ready;
    const { myId, myPassword } = first.store.getState();

    const second = make();
    await second.ready;
    const state = second.store.getState();
    expect(state.myId).toBe(myId);
    expect(state.myPassword).toBe(myPassword);
    expect(state.settings).toEqual({
      language: 'ko',
      autoStart: false,
      allowUnattended: false,
      unattendedPassword: myPassword,
      displayQuality: 'high',
      audioEnabled: false,
      clipboardSync: true,
      signalingServer: DEFAULT_URL,
      maxBandwidthMbps: 0,
    });
  });

  it.each([
    ['a missing key', null],
    ['invalid JSON', '{not json'],
    ['a JSON array', '[1,2]'],
    ['a record without an ID', JSON.stringify({ myId: '', myPassword: 'abcdefgh' })],
  ])('treats %s as a first run', (_label, text) => {
    if (text !== null) storage.setItem(STATE_KEY, text);
    const { store } = make();
    expect(store.getState().myId).toMatch(/^\d{3} \d{3} \d{3}$/);
    expect((storage.json(STATE_KEY) as Record<string, unknown>)['settings']).toBeNull();
  });

  it('lays stored settings over the defaults key by key', () => {
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', settings: { clipboardSync: false, themeAccent: 'teal' } }));
    const { settings } = make().store.getState();
    expect(settings.clipboardSync).toBe(false);
    expect(settings.displayQuality).toBe('high');
    expect(settings.allowUnattended).toBe(false);
    expect(settings['themeAccent']).toBe('teal'); // unknown keys survive
  });

  it('keeps the default for a known setting stored with the wrong type', () => {
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', settings: { allowUnattended: 'yes', displayQuality: 'ultra', maxBandwidthMbps: 5 } }));
    const { settings } = make().store.getState();
    expect(settings.allowUnattended).toBe(false);
    expect(settings.displayQuality).toBe('high');
    expect(settings.maxBandwidthMbps).toBe(5);
  });

  it('merges nothing from a stored null settings record', () => {
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', settings: null }));
    expect(make().store.getState().settings.signalingServer).toBe(DEFAULT_URL);
  });

  it('moves clear-text passwords found under the state key into protected storage', async () => {
    storage.setItem(
      STATE_KEY,
      JSON.stringify({ myId: '111 222 333', myPassword: 'oldclear', recentPeers: [], settings: { allowUnattended: true }, extraField: 7 }),
    );
    const { store, ready } = make();
    expect(store.getState().myPassword).toBe('oldclear');
    await ready;
    const stored = storage.json(STATE_KEY) as Record<string, Record<string, unknown>>;
    expect(stored['myPassword']).toBe('');
    expect(stored['settings']?.['unattendedPassword']).toBe('');
    expect(stored['extraField']).toBe(7);
    expect(secrets.values.get(DEVICE_PASSWORD_SECRET)).toBe('oldclear');
    expect(JSON.stringify(storage.json(STATE_KEY))).not.toContain('oldclear');
  });

  it('prefers a clear-text unattended password over the shown one when moving them', async () => {
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', myPassword: 'shownpw1', settings: { unattendedPassword: 'unatt999' } }));
    const { store, ready } = make();
    await ready;
    expect(store.getState().myPassword).toBe('unatt999');
    expect(store.getState().settings.unattendedPassword).toBe('unatt999');
  });

  it('keeps the password in memory only when protected storage is unavailable', async () => {
    secrets.available = false;
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', myPassword: 'oldclear' }));
    const { store, ready } = make();
    await ready;
    expect(store.getState().myPassword).toBe('oldclear');
    expect(JSON.stringify(storage.json(STATE_KEY))).not.toContain('oldclear');
    store.getState().refreshPassword();
    await vi.runAllTimersAsync();
    expect(JSON.stringify(storage.json(STATE_KEY))).not.toContain(store.getState().myPassword);
  });

  it('does not let a late protected-storage read undo a password the user just set', async () => {
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', myPassword: '' }));
    secrets.values.set(DEVICE_PASSWORD_SECRET, 'fromvault');
    const { store, ready } = make();
    store.getState().setMyPassword('typednow');
    await ready;
    await vi.runAllTimersAsync();
    expect(store.getState().myPassword).toBe('typednow');
    expect(secrets.values.get(DEVICE_PASSWORD_SECRET)).toBe('typednow');
  });

  it('queues saves after the update and writes the state as it is when the save runs', async () => {
    const { store, ready } = make();
    await ready;
    store.getState().updateSettings({ displayQuality: 'low' });
    store.getState().updateSettings({ audioEnabled: true });
    const before = storage.json(STATE_KEY) as Record<string, unknown>;
    expect(before['settings']).toBeNull(); // not yet: the save waits for a zero-delay timer
    await vi.runAllTimersAsync();
    const settings = (storage.json(STATE_KEY) as Record<string, Record<string, unknown>>)['settings'];
    expect(settings?.['displayQuality']).toBe('low');
    expect(settings?.['audioEnabled']).toBe(true);
  });

  it('keeps other keys of the stored object on save and swallows storage errors', async () => {
    storage.setItem(STATE_KEY, JSON.stringify({ myId: '111 222 333', myPassword: '', foreign: { a: 1 } }));
    const { store, ready } = make();
    await ready;
    store.getState().addRecentPeer(peer('123456789'));
    await vi.runAllTimersAsync();
    expect((storage.json(STATE_KEY) as Record<string, unknown>)['foreign']).toEqual({ a: 1 });
    storage.failWrites = true;
    store.getState().addRecentPeer(peer('987654321'));
    await vi.runAllTimersAsync();
    expect(store.getState().recentPeers.map((p) => p.id)).toEqual(['987654321', '123456789']);
  });

  it('persists a refreshed password to protected storage only', async () => {
    const { store, ready } = make();
    await ready;
    const before = store.getState().myPassword;
    store.getState().refreshPassword();
    const after = store.getState().myPassword;
    expect(after).not.toBe(before);
    expect(after).toMatch(/^[a-km-np-z2-9]{8}$/);
    await vi.runAllTimersAsync();
    expect(secrets.values.get(DEVICE_PASSWORD_SECRET)).toBe(after);
    expect(JSON.stringify(storage.json(STATE_KEY))).not.toContain(after);
  });
});

describe('ClientStore actions', () => {
  const fresh = () =>
    createClientStore({ storage: new MemoryStorage(), secrets: new MemorySecrets(), defaultSignalingUrl: DEFAULT_URL, log: quiet, schedule: () => undefined })
      .store;

  it('moves an existing recent peer to the front and marks it just seen', () => {
    const store = fresh();
    for (const id of ['111111111', '222222222', '333333333']) store.getState().addRecentPeer(peer(id));
    store.getState().addRecentPeer(peer('111111111', { name: 'renamed', lastSeen: '3일 전' }));
    const peers = store.getState().recentPeers;
    expect(peers.map((p) => p.id)).toEqual(['111111111', '333333333', '222222222']);
    expect(peers[0]?.name).toBe('renamed');
    expect(peers[0]?.lastSeen).toBe(JUST_NOW);
  });

  it('keeps the 20 newest peers', () => {
    const store = fresh();
    for (let i = 1; i <= 21; i++) store.getState().addRecentPeer(peer(String(i).padStart(9, '0')));
    const ids = store.getState().recentPeers.map((p) => p.id);
    expect(ids).toHaveLength(20);
    expect(ids[0]).toBe('000000021');
    expect(ids).not.toContain('000000001');
  });

  it('merges statistics into a session and leaves no session alone', () => {
    const store = fresh();
    store.getState().updateSessionStats({ latencyMs: 12 });
    expect(store.getState().currentSession).toBeNull();
    const session = { sessionId: 's', peerId: '1', peerName: 'p', peerPlatform: 'x', startedAt: 1, latencyMs: 0, bandwidthMbps: 0, fps: 0 };
    store.getState().setCurrentSession(session);
    store.getState().updateSessionStats({ latencyMs: 12, fps: 60 });
    expect(store.getState().currentSession).toEqual({ ...session, latencyMs: 12, fps: 60 });
    expect(store.getState().currentSession).not.toBe(session);
  });

  it('appends chat messages with an id and a timestamp, oldest first', () => {
    const store = fresh();
    store.getState().addChatMessage('remote', 'hi');
    store.getState().addChatMessage('local', '', { kind: 'file', name: 'a.txt', mime: 'text/plain', size: 1, dataUrl: 'data:,a' });
    const [first, second] = store.getState().chatMessages;
    expect(first?.text).toBe('hi');
    expect(first && 'attachment' in first).toBe(false);
    expect(second?.attachment?.name).toBe('a.txt');
    expect(first?.id).not.toBe(second?.id);
    expect(Date.parse(first?.timestamp ?? '')).not.toBeNaN();
  });

  it('treats the device password and the unattended password as one credential', () => {
    const store = fresh();
    store.getState().setMyPassword('cardpw22');
    expect(store.getState().settings.unattendedPassword).toBe('cardpw22');
    store.getState().updateSettings({ unattendedPassword: 'setpw333' });
    expect(store.getState().myPassword).toBe('setpw333');
  });

  it.each([
    [false, 'secret12', ''],
    [true, 'secret12', 'secret12'],
    [true, '', ''],
  ])('registers with allowUnattended=%s and password %j as %j', (allowUnattended, password, expected) => {
    const store = fresh();
    store.getState().updateSettings({ allowUnattended, unattendedPassword: password });
    expect(registrationPassword(store.getState())).toBe(expected);
  });
});
