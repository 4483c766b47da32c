import { useEffect, useRef } from 'react';
import type { PlatformAdapter } from '../platform/adapter';
import { usePeerEngineSnapshot, type PeerEngine } from '../rtc/peerEngine';
import { clientStore, useClientStore } from '../store/clientStore';

/** The native overlay's timer and latency are refreshed this often, in milliseconds. */
export const OVERLAY_UPDATE_MS = 1000;

/** Keeps the native session overlay in step with the session (desktop runtime only; renders nothing). */
export function OverlaySync({ engine, adapter }: { engine: PeerEngine; adapter: PlatformAdapter }) {
  const session = useClientStore((s) => s.currentSession);
  const { role } = usePeerEngineSnapshot(engine);
  const shown = useRef(false);
  const hasSession = session !== null;

  useEffect(() => {
    if (!adapter.isDesktop) return;
    if (session) {
      // Repeated on every statistics merge; the native side treats a repeat as a refresh.
      shown.current = true;
      adapter.invoke('overlay_show', { role: role ?? 'viewer', peerName: session.peerName }).catch((error: unknown) => {
        console.warn('[overlay] show failed:', error);
      });
    } else if (shown.current) {
      shown.current = false;
      adapter.invoke('overlay_hide').catch((error: unknown) => console.warn('[overlay] hide failed:', error));
    }
  }, [adapter, session, role]);

  useEffect(() => {
    if (!adapter.isDesktop || !hasSession) return undefined;
    const update = () => {
      const current = clientStore.getState().currentSession;
      if (!current) return;
      adapter
        .invoke('overlay_update', {
          // The command takes whole unsigned numbers.
          latencyMs: Math.max(0, Math.round(current.latencyMs || 0)),
          durationSecs: Math.max(0, Math.floor((Date.now() - current.startedAt) / 1000)),
          lowLatency: engine.lowLatRendering,
        })
        .catch(() => undefined);
    };
    update();
    const timer = setInterval(update, OVERLAY_UPDATE_MS);
    return () => clearInterval(timer);
  }, [adapter, engine, hasSession]);

  return null;
}
