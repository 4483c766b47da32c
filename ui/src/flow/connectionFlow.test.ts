import { describe, expect, it, vi } from 'vitest';
import type { PeerEngine, PeerEngineListener } from '../rtc/peerEngine';
import type { SignalingMessage } from '../signaling/types';
import { createClientStore } from '../store/clientStore';
import { quietLog } from '../test/fakeSocket';
import { MemorySecrets, MemoryStorage } from '../test/memoryStorage';
import { ConnectionFlow, type FlowToasts } from './connectionFlow';
import { TRUSTED_PEERS_KEY } from './trustedPeers';

const T0 = 1_700_000_000_000;

class FakeEngine implements PeerEngine {
  role = null;
  state = 'idle';
  hasStream = false;
  lowLatencyActive = false;
  lowLatRendering = false;
  startSharing = vi.fn((_peerId: string) => Promise.resolve());
  disconnect = vi.fn();
  subscribe = () => () => undefined;
  onEvent = (_listener: PeerEngineListener) => () => undefined;
}

function setup() {
  const storage = new MemoryStorage();
  const { store } = createClientStore({ storage, secrets: new MemorySecrets(), log: quietLog, schedule: () => undefined, defaultSignalingUrl: 'ws://x/ws' });
  const toastLog: [string, string, string | undefined][] = [];
  const record = (kind: string) => (title: string, message?: string) => void toastLog.push([kind, title, message]);
  const toasts: FlowToasts = {
    success: record('success'),
    error: record('error'),
    warning: record('warning'),
    info: record('info'),
    notifyBoth: record('both'),
  };
  const signaling = { respondToConnection: vi.fn() };
  const engine = new FakeEngine();
  const inputSender = { send: vi.fn() };
  const navigate = vi.fn();
  let now = T0;
  const flow = new ConnectionFlow({ store, signaling, engine, platform: { inputSender }, toasts, navigate, storage, now: () => now });
  return {
    store,
    storage,
    flow,
    toastLog,
    signaling,
    engine,
    inputSender,
    navigate,
    setNow: (value: number) => {
      now = value;
    },
  };
}

const incoming = (fromId = '123456789', sessionId = 'sess-1'): SignalingMessage => ({
  type: 'incoming_connection',
  sessionId,
  fromId,
  fromInfo: { hostname: 'Linux PC', platform: 'Linux x86_64', ip: '10.0.0.2' },
});

const established = (extra: Record<string, unknown> = {}): SignalingMessage => ({
  type: 'connect_established',
  sessionId: 'sess-1',
  peerId: '123456789',
  peerInfo: { hostname: 'Viewer PC', platform: 'Win32' },
  ...extra,
});

describe('connection flow: server outcomes', () => {
  it.each([
    [{ type: 'connect_rejected' }, ['warning', '거절됨', '상대방이 연결을 거절했습니다']],
    [{ type: 'connect_timeout' }, ['warning', '시간 초과', '응답이 없습니다']],
    [{ type: 'connect_error' }, ['error', '연결 실패', '상대방이 오프라인입니다']],
    [{ type: 'connect_error', error: 'Target device not found' }, ['error', '연결 실패', 'Target device not found']],
  ])('%j ends the attempt with a toast', (message, toast) => {
    const { flow, store, toastLog } = setup();
    flow.handleSignaling({ type: 'connect_pending' });
    expect(store.getState().connectionStatus).toBe('connecting');
    flow.handleSignaling(message);
    expect(store.getState().connectionStatus).toBe('disconnected');
    expect(toastLog).toEqual([['info', '연결 요청 중...', '상대방 응답 대기'], toast]);
  });

  it('marks the server connected on register_ok and offline when the socket closes', () => {
    const { flow, store, toastLog } = setup();
    flow.handleSignaling({ type: 'register_ok', id: '012345678' });
    expect(store.getState().serverConnected).toBe(true);
    expect(toastLog).toEqual([['success', '서버 연결됨', 'ID: 012345678']]);
    flow.handleSignaling({ type: 'server_disconnected' });
    expect(store.getState().serverConnected).toBe(false);
  });

  it('shows a server error text, or nothing without one', () => {
    const { flow, toastLog } = setup();
    flow.handleSignaling({ type: 'error', message: 'Invalid message' });
    flow.handleSignaling({ type: 'error' });
    expect(toastLog).toEqual([
      ['error', '오류', 'Invalid message'],
      ['error', '오류', ''],
    ]);
  });

  it('opens the viewer on connect_accepted and records the peer', () => {
    const { flow, store, navigate } = setup();
    flow.handleSignaling({ type: 'connect_accepted', sessionId: 'sess-9', peerId: '987654321', peerInfo: {} });
    const state = store.getState();
    expect(state.connectionStatus).toBe('connected');
    expect(state.currentSession).toEqual({
      sessionId: 'sess-9',
      peerId: '987654321',
      peerName: 'Remote PC',
      peerPlatform: 'Unknown',
      startedAt: T0,
      latencyMs: 0,
      bandwidthMbps: 0,
      fps: 0,
    });
    expect(state.recentPeers[0]).toEqual({ id: '987654321', name: 'Remote PC', platform: 'Unknown', lastSeen: '방금', online: true, favorite: false });
    expect(navigate).toHaveBeenCalledWith('/viewer');
  });

  it('starts sharing on connect_established and announces unattended access', () => {
    const { flow, store, engine, toastLog } = setup();
    flow.handleSignaling(established({ unattended: true }));
    expect(store.getState().currentSession?.peerName).toBe('Viewer PC');
    expect(engine.startSharing).toHaveBeenCalledWith('123456789');
    expect(toastLog).toEqual([['info', '무인 접속', 'Viewer PC 연결됨']]);
  });

  it('reports a failed start of sharing', async () => {
    const { flow, engine, toastLog } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    engine.startSharing.mockRejectedValueOnce(new Error('Permission denied'));
    flow.handleSignaling(established());
    await Promise.resolve();
    await Promise.resolve();
    expect(toastLog).toEqual([['error', '화면 공유 실패', 'Permission denied']]);
  });

  it('ends the session on peer_disconnected from either side', () => {
    const { flow, store, engine, navigate, toastLog } = setup();
    flow.handleSignaling(established());
    flow.handleSignaling({ type: 'peer_disconnected' });
    expect(engine.disconnect).toHaveBeenCalledTimes(1);
    expect(store.getState().currentSession).toBeNull();
    expect(store.getState().connectionStatus).toBe('disconnected');
    expect(navigate).toHaveBeenLastCalledWith('/');
    expect(toastLog.at(-1)).toEqual(['info', '연결 종료됨', '상대방이 접속을 종료했습니다']);
  });

  it('adds received chat lines, keeping only well-formed attachments', () => {
    const { flow, store } = setup();
    flow.handleSignaling({ type: 'chat_message', text: '안녕' });
    flow.handleSignaling({ type: 'chat_message', attachment: { kind: 'image', name: 'a.jpg', mime: 'image/jpeg', size: 3, dataUrl: 'data:image/jpeg;base64,AAAA' } });
    flow.handleSignaling({ type: 'chat_message', text: 'x', attachment: { kind: 'exe', dataUrl: 'javascript:alert(1)' } });
    const messages = store.getState().chatMessages;
    expect(messages.map((m) => [m.sender, m.text, m.attachment?.kind])).toEqual([
      ['remote', '안녕', undefined],
      ['remote', '', 'image'],
      ['remote', 'x', undefined],
    ]);
  });
});

describe('connection flow: relayed input', () => {
  const input = (fromId: string) => ({ type: 'input_event', fromId, eventType: 'keydown', key: 'a', code: 'KeyA' });

  it('injects input only from the viewer of the session this side hosts', () => {
    const { flow, inputSender } = setup();
    flow.handleSignaling(input('123456789')); // no session yet
    flow.handleSignaling(established());
    flow.handleSignaling(input('555555555')); // another peer
    flow.handleSignaling(input('123456789'));
    expect(inputSender.send.mock.calls).toEqual([[input('123456789')]]);
  });

  it('drops input on the viewer side', () => {
    const { flow, inputSender } = setup();
    flow.handleSignaling({ type: 'connect_accepted', sessionId: 's', peerId: '123456789', peerInfo: {} });
    flow.handleSignaling(input('123456789'));
    expect(inputSender.send).not.toHaveBeenCalled();
  });
});

describe('connection flow: incoming requests', () => {
  it('asks the user for an unknown peer', () => {
    const { flow, store, signaling } = setup();
    flow.handleSignaling(incoming());
    expect(store.getState().incomingRequest).toEqual({ sessionId: 'sess-1', fromId: '123456789', fromInfo: { hostname: 'Linux PC', platform: 'Linux x86_64', ip: '10.0.0.2' } });
    expect(signaling.respondToConnection).not.toHaveBeenCalled();
  });

  it('uses an empty record when the request carries no peer information', () => {
    const { flow, store } = setup();
    flow.handleSignaling({ type: 'incoming_connection', sessionId: 's', fromId: '1' });
    expect(store.getState().incomingRequest?.fromInfo).toEqual({});
  });

  it.each([
    [299_000, true],
    [300_000, false],
  ])('a peer asking %i ms after a manual acceptance is accepted without asking: %s', (elapsed, automatic) => {
    const { flow, store, signaling, toastLog, setNow } = setup();
    flow.handleSignaling(incoming('123456789', 'first'));
    flow.accept(store.getState().incomingRequest!);
    expect(signaling.respondToConnection).toHaveBeenLastCalledWith('first', true);

    setNow(T0 + elapsed);
    flow.handleSignaling(incoming('123456789', 'second'));
    if (automatic) {
      expect(signaling.respondToConnection).toHaveBeenLastCalledWith('second', true);
      expect(store.getState().incomingRequest).toBeNull();
      expect(toastLog).toEqual([['info', '자동 수락', 'Linux PC (5분 내 재접속)']]);
    } else {
      expect(signaling.respondToConnection).toHaveBeenCalledTimes(1);
      expect(store.getState().incomingRequest?.sessionId).toBe('second');
    }
  });

  it('does not let an automatic acceptance extend the five minutes', () => {
    const { flow, store, signaling, storage, setNow } = setup();
    flow.handleSignaling(incoming('123456789', 'a'));
    flow.accept(store.getState().incomingRequest!);
    setNow(T0 + 240_000);
    flow.handleSignaling(incoming('123456789', 'b')); // automatic
    expect(JSON.parse(storage.getItem(TRUSTED_PEERS_KEY) ?? '{}')).toEqual({ '123456789': T0 });
    setNow(T0 + 300_000);
    flow.handleSignaling(incoming('123456789', 'c'));
    expect(store.getState().incomingRequest?.sessionId).toBe('c');
    expect(signaling.respondToConnection).toHaveBeenCalledTimes(2);
  });

  it('rejects and clears the request', () => {
    const { flow, store, signaling, storage } = setup();
    flow.handleSignaling(incoming());
    flow.reject(store.getState().incomingRequest!);
    expect(signaling.respondToConnection).toHaveBeenCalledWith('sess-1', false);
    expect(store.getState().incomingRequest).toBeNull();
    expect(storage.getItem(TRUSTED_PEERS_KEY)).toBeNull();
  });

  it('names the peer by ID in the automatic-acceptance toast when it has no host name', () => {
    const { flow, store, toastLog } = setup();
    flow.handleSignaling({ type: 'incoming_connection', sessionId: 'a', fromId: '123456789' });
    flow.accept(store.getState().incomingRequest!);
    flow.handleSignaling({ type: 'incoming_connection', sessionId: 'b', fromId: '123456789' });
    expect(toastLog).toEqual([['info', '자동 수락', '123456789 (5분 내 재접속)']]);
  });
});

describe('connection flow: peer-engine events', () => {
  it('leaves the session and the viewer on "disconnected"', () => {
    const { flow, store, navigate, toastLog } = setup();
    flow.handleSignaling({ type: 'connect_accepted', sessionId: 's', peerId: '123456789', peerInfo: {} });
    flow.handleEngineEvent('disconnected', { reason: 'failed' });
    expect(store.getState().currentSession).toBeNull();
    expect(navigate).toHaveBeenLastCalledWith('/');
    expect(toastLog).toEqual([['warning', '연결 끊김', 'failed']]);
  });

  it('clears the host session without navigating when sharing stops', () => {
    const { flow, store, navigate, toastLog } = setup();
    flow.handleSignaling(established());
    flow.handleEngineEvent('sharing-stopped', undefined);
    expect(store.getState().currentSession).toBeNull();
    expect(store.getState().connectionStatus).toBe('disconnected');
    expect(navigate).not.toHaveBeenCalled();
    expect(toastLog).toEqual([['info', '화면 공유 종료', '호스트가 공유를 중단했습니다']]);
  });

  it.each([
    ['connected', undefined, ['success', 'P2P 연결됨', '화면 전송 중']],
    ['reconnecting', { attempt: 2 }, ['info', '재연결 중...', '시도 2/3']],
    ['file-receiving', { name: 'a.zip', size: 9 }, ['both', '파일 수신 시작', 'a.zip']],
    ['file-received', { name: 'a.zip' }, ['both', '파일 수신 완료', 'a.zip — Ctrl+V로 붙여넣기']],
    ['file-sending', { name: 'b.txt' }, ['both', '파일 전송 시작', 'b.txt']],
    ['file-sent', { name: 'b.txt' }, ['both', '파일 전송 완료', 'b.txt']],
  ] as const)('reacts to %s with one notice', (name, payload, toast) => {
    const { flow, toastLog } = setup();
    flow.handleEngineEvent(name, payload);
    expect(toastLog).toEqual([toast]);
  });

  it('merges statistics and ignores clipboard events', () => {
    const { flow, store, toastLog } = setup();
    flow.handleSignaling(established());
    flow.handleEngineEvent('stats', { latencyMs: 23, fps: 59, bandwidthMbps: 4.2, decodeMs: 3, jitterMs: 11, junk: 'x' });
    flow.handleEngineEvent('clipboard-text', { text: 'x' });
    expect(store.getState().currentSession).toMatchObject({ latencyMs: 23, fps: 59, bandwidthMbps: 4.2, decodeMs: 3, jitterMs: 11 });
    expect(store.getState().currentSession).not.toHaveProperty('junk');
    expect(toastLog).toEqual([]);
  });
});
