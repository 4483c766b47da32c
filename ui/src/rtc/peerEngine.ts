import { useCallback, useSyncExternalStore } from 'react';

// What the connection flow and the screens need from the page's peer engine. The engine itself (screen
// capture, peer connection, data channels) is a module of its own; this file fixes only the surface the
// flow calls, so the flow does not depend on how the engine is built.

export type PeerRole = 'host' | 'viewer';

export type PeerEngineEventName =
  | 'connected'
  | 'disconnected'
  | 'reconnecting'
  | 'stream-received'
  | 'sharing-stopped'
  | 'cleanup'
  | 'datachannel-open'
  | 'datachannel-close'
  | 'clipboard-text'
  | 'clipboard-sent'
  | 'file-sending'
  | 'file-receiving'
  | 'file-progress'
  | 'file-sent'
  | 'file-received'
  | 'monitor-list'
  | 'monitor-switched'
  | 'stats'
  | 'quality-changed';

export type PeerEngineListener = (name: PeerEngineEventName, payload: unknown) => void;

export interface PeerEngine {
  readonly role: PeerRole | null;
  /** exposed to the screens as rtcState */
  readonly state: string;
  readonly hasStream: boolean;
  readonly lowLatencyActive: boolean;
  readonly lowLatRendering: boolean;
  /** Become the host of a session with peerId; rejects when sharing cannot start. */
  startSharing(peerId: string): Promise<void>;
  /** Tell the peer (when there is one), tear down, emit "cleanup". */
  disconnect(): void;
  /** Change notification without data; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void;
  /** Every listener receives every event; returns the function that removes it. */
  onEvent(listener: PeerEngineListener): () => void;
}

export interface PeerEngineSnapshot {
  role: PeerRole | null;
  rtcState: string;
  hasStream: boolean;
  lowLatencyActive: boolean;
  lowLatRendering: boolean;
}

function snapshotOf(engine: PeerEngine): PeerEngineSnapshot {
  return {
    role: engine.role,
    rtcState: engine.state,
    hasStream: engine.hasStream,
    lowLatencyActive: engine.lowLatencyActive,
    lowLatRendering: engine.lowLatRendering,
  };
}

function sameSnapshot(a: PeerEngineSnapshot, b: PeerEngineSnapshot): boolean {
  return (
    a.role === b.role &&
    a.rtcState === b.rtcState &&
    a.hasStream === b.hasStream &&
    a.lowLatencyActive === b.lowLatencyActive &&
    a.lowLatRendering === b.lowLatRendering
  );
}

/** Re-renders its holder on each change notification of the engine. */
const snapshots = new WeakMap<PeerEngine, PeerEngineSnapshot>();

function readSnapshot(engine: PeerEngine): PeerEngineSnapshot {
  const cached = snapshots.get(engine);
  const next = snapshotOf(engine);
  if (cached && sameSnapshot(cached, next)) return cached;
  snapshots.set(engine, next);
  return next;
}

export function usePeerEngineSnapshot(engine: PeerEngine): PeerEngineSnapshot {
  const subscribe = useCallback((notify: () => void) => engine.subscribe(notify), [engine]);
  const read = useCallback(() => readSnapshot(engine), [engine]);
  return useSyncExternalStore(subscribe, read, read);
}

/**
 * Stand-in used until the page's peer engine is built: it holds no connection, so starting to share fails
 * (the flow reports it) and disconnecting only announces the teardown.
 */
export class UnavailablePeerEngine implements PeerEngine {
  readonly role = null;
  readonly state = 'idle';
  readonly hasStream = false;
  readonly lowLatencyActive = false;
  readonly lowLatRendering = false;
  private readonly listeners = new Set<PeerEngineListener>();

  startSharing(peerId: string): Promise<void> {
    console.warn('[RTC] startSharing()', peerId, 'but this build has no peer engine');
    return Promise.reject(new Error('이 빌드에는 화면 공유 엔진이 없습니다'));
  }

  disconnect(): void {
    for (const listener of [...this.listeners]) listener('cleanup', undefined);
  }

  subscribe(): () => void {
    return () => undefined;
  }

  onEvent(listener: PeerEngineListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
