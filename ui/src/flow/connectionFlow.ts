import type { StoreApi } from 'zustand/vanilla';
import type { PlatformAdapter } from '../platform/adapter';
import type { PeerEngine, PeerEngineEventName } from '../rtc/peerEngine';
import type { SignalingOperations } from '../signaling/facade';
import { peerInfoField, textField, type SignalingMessage } from '../signaling/types';
import type { ClientState } from '../store/clientStore';
import { parseChatAttachment, type IncomingRequest, type SessionInfo } from '../store/types';
import { isTrusted, readTrustedPeers, recordManualAcceptance } from './trustedPeers';

// The user's side of the handshake in both roles: turns signaling messages and peer-engine events into
// store changes, toasts, navigation and, on the host, the start of sharing. Framework-free so the rules
// can be tested without rendering.

export interface FlowToasts {
  success(title: string, message?: string): void;
  error(title: string, message?: string): void;
  warning(title: string, message?: string): void;
  info(title: string, message?: string): void;
  notifyBoth(title: string, message: string): void;
}

export interface ConnectionFlowDeps {
  store: StoreApi<ClientState>;
  signaling: Pick<SignalingOperations, 'respondToConnection'>;
  engine: PeerEngine;
  platform: Pick<PlatformAdapter, 'inputSender'>;
  toasts: FlowToasts;
  navigate(path: string): void;
  storage: Storage | null;
  now(): number;
}

export const REMOTE_PC = 'Remote PC';
export const UNKNOWN_PLATFORM = 'Unknown';

function sessionFrom(message: SignalingMessage, nowMs: number): SessionInfo | null {
  const sessionId = textField(message, 'sessionId');
  const peerId = textField(message, 'peerId');
  if (sessionId === undefined || peerId === undefined) return null;
  const info = peerInfoField(message, 'peerInfo');
  return {
    sessionId,
    peerId,
    peerName: info.hostname ?? REMOTE_PC,
    peerPlatform: info.platform ?? UNKNOWN_PLATFORM,
    startedAt: nowMs,
    latencyMs: 0,
    bandwidthMbps: 0,
    fps: 0,
  };
}

const STAT_FIELDS = ['latencyMs', 'bandwidthMbps', 'fps', 'decodeMs', 'jitterMs'] as const;

function statsFrom(payload: unknown): Partial<SessionInfo> | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const raw = payload as Record<string, unknown>;
  const stats: Partial<SessionInfo> = {};
  for (const field of STAT_FIELDS) {
    const value = raw[field];
    if (typeof value === 'number' && Number.isFinite(value)) stats[field] = value;
  }
  return stats;
}

function fileName(payload: unknown): string {
  if (typeof payload === 'object' && payload !== null) {
    const name = (payload as Record<string, unknown>)['name'];
    if (typeof name === 'string') return name;
  }
  return '';
}

export class ConnectionFlow {
  /** The session this side hosts (created by connect_established); relayed input is accepted only for it. */
  private hostedSessionId: string | null = null;

  constructor(private readonly deps: ConnectionFlowDeps) {}

  handleSignaling(message: SignalingMessage): void {
    const { store, toasts } = this.deps;
    const state = store.getState();
    switch (message.type) {
      case 'register_ok':
        state.setServerConnected(true);
        toasts.success('서버 연결됨', `ID: ${textField(message, 'id') ?? ''}`);
        break;
      case 'incoming_connection':
        this.onIncoming(message);
        break;
      case 'connect_pending':
        state.setConnectionStatus('connecting');
        toasts.info('연결 요청 중...', '상대방 응답 대기');
        break;
      case 'connect_accepted': {
        const session = sessionFrom(message, this.deps.now());
        if (!session) {
          console.warn('[WS] connect_accepted without sessionId or peerId ignored');
          break;
        }
        this.hostedSessionId = null;
        state.setConnectionStatus('connected');
        state.setCurrentSession(session);
        state.addRecentPeer({
          id: session.peerId,
          name: session.peerName,
          platform: session.peerPlatform,
          lastSeen: '방금',
          online: true,
          favorite: false,
        });
        this.deps.navigate('/viewer');
        break;
      }
      case 'connect_established': {
        const session = sessionFrom(message, this.deps.now());
        if (!session) {
          console.warn('[WS] connect_established without sessionId or peerId ignored');
          break;
        }
        this.hostedSessionId = session.sessionId;
        state.setConnectionStatus('connected');
        state.setCurrentSession(session);
        if (message['unattended'] === true) {
          toasts.info('무인 접속', `${peerInfoField(message, 'peerInfo').hostname ?? session.peerId} 연결됨`);
        }
        console.info('[RTC] connect_established → startSharing', session.peerId);
        this.deps.engine.startSharing(session.peerId).catch((error: unknown) => {
          console.error('[RTC] startSharing failed:', error);
          toasts.error('화면 공유 실패', error instanceof Error ? error.message : String(error));
        });
        break;
      }
      case 'connect_rejected':
        state.setConnectionStatus('disconnected');
        toasts.warning('거절됨', '상대방이 연결을 거절했습니다');
        break;
      case 'connect_timeout':
        state.setConnectionStatus('disconnected');
        toasts.warning('시간 초과', '응답이 없습니다');
        break;
      case 'connect_error':
        state.setConnectionStatus('disconnected');
        toasts.error('연결 실패', textField(message, 'error') || '상대방이 오프라인입니다');
        break;
      case 'peer_disconnected':
        this.deps.engine.disconnect();
        this.endSession();
        toasts.info('연결 종료됨', '상대방이 접속을 종료했습니다');
        this.deps.navigate('/');
        break;
      case 'chat_message': {
        const attachment = parseChatAttachment(message['attachment']);
        if (attachment) state.addChatMessage('remote', textField(message, 'text') ?? '', attachment);
        else state.addChatMessage('remote', textField(message, 'text') ?? '');
        break;
      }
      case 'input_event': {
        const session = state.currentSession;
        if (session && session.sessionId === this.hostedSessionId && textField(message, 'fromId') === session.peerId) {
          this.deps.platform.inputSender.send(message);
        }
        break;
      }
      case 'server_disconnected':
        state.setServerConnected(false);
        break;
      case 'error':
        toasts.error('오류', textField(message, 'message') ?? '');
        break;
      default:
        // offer, answer, ice_candidate and the rest belong to the peer engine's own subscription
        break;
    }
  }

  handleEngineEvent(name: PeerEngineEventName, payload: unknown): void {
    const { store, toasts } = this.deps;
    switch (name) {
      case 'connected':
        toasts.success('P2P 연결됨', '화면 전송 중');
        break;
      case 'disconnected': {
        const reason = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>)['reason'] : undefined;
        toasts.warning('연결 끊김', typeof reason === 'string' ? reason : '');
        this.endSession();
        this.deps.navigate('/');
        break;
      }
      case 'reconnecting': {
        const attempt = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>)['attempt'] : undefined;
        toasts.info('재연결 중...', `시도 ${typeof attempt === 'number' ? attempt : ''}/3`);
        break;
      }
      case 'sharing-stopped':
        toasts.info('화면 공유 종료', '호스트가 공유를 중단했습니다');
        this.endSession();
        break;
      case 'stats': {
        const stats = statsFrom(payload);
        if (stats) store.getState().updateSessionStats(stats);
        break;
      }
      case 'file-receiving':
        toasts.notifyBoth('파일 수신 시작', fileName(payload));
        break;
      case 'file-received':
        toasts.notifyBoth('파일 수신 완료', `${fileName(payload)} — Ctrl+V로 붙여넣기`);
        break;
      case 'file-sending':
        toasts.notifyBoth('파일 전송 시작', fileName(payload));
        break;
      case 'file-sent':
        toasts.notifyBoth('파일 전송 완료', fileName(payload));
        break;
      default:
        break;
    }
  }

  /** The user pressed "수락" for the request on screen. */
  accept(request: IncomingRequest): void {
    recordManualAcceptance(this.deps.storage, request.fromId, this.deps.now());
    this.deps.store.getState().setIncomingRequest(null);
    this.deps.signaling.respondToConnection(request.sessionId, true);
  }

  /** "거절", a click on the backdrop, or the countdown reaching 0. */
  reject(request: IncomingRequest): void {
    this.deps.signaling.respondToConnection(request.sessionId, false);
    this.deps.store.getState().setIncomingRequest(null);
  }

  private onIncoming(message: SignalingMessage): void {
    const sessionId = textField(message, 'sessionId');
    const fromId = textField(message, 'fromId');
    if (sessionId === undefined || fromId === undefined) {
      console.warn('[WS] incoming_connection without sessionId or fromId ignored');
      return;
    }
    const fromInfo = peerInfoField(message, 'fromInfo');
    if (isTrusted(readTrustedPeers(this.deps.storage), fromId, this.deps.now())) {
      // An automatic acceptance does not renew the entry: the window runs from the last manual "수락".
      this.deps.toasts.info('자동 수락', `${fromInfo.hostname || fromId} (5분 내 재접속)`);
      this.deps.signaling.respondToConnection(sessionId, true);
      return;
    }
    this.deps.store.getState().setIncomingRequest({ sessionId, fromId, fromInfo });
  }

  private endSession(): void {
    const state = this.deps.store.getState();
    this.hostedSessionId = null;
    state.setConnectionStatus('disconnected');
    state.setCurrentSession(null);
  }
}
