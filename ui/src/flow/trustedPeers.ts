// Peers the user accepted by hand recently are accepted again without asking, for a short while.

export const TRUSTED_PEERS_KEY = 'kvn.trustedPeers';
/** A manual acceptance admits the same peer again without the dialog for this long. */
export const TRUST_WINDOW_MS = 300_000;
/** Entries older than this are dropped whenever a new acceptance is written. */
export const TRUST_RETENTION_MS = 86_400_000;

export type TrustedPeers = Record<string, number>;

export function readTrustedPeers(storage: Storage | null): TrustedPeers {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(TRUSTED_PEERS_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    const peers: TrustedPeers = {};
    for (const [id, time] of Object.entries(parsed as Record<string, unknown>)) {
      if (typeof time === 'number' && Number.isFinite(time)) peers[id] = time;
    }
    return peers;
  } catch {
    return {};
  }
}

/**
 * Trusted when a non-zero acceptance time for the peer lies less than five minutes back. A time in the
 * future (the clock was set back since) does not count, so it cannot stretch the window.
 */
export function isTrusted(peers: TrustedPeers, peerId: string, nowMs: number): boolean {
  const acceptedAt = peers[peerId];
  if (acceptedAt === undefined || acceptedAt === 0) return false;
  const age = nowMs - acceptedAt;
  return age >= 0 && age < TRUST_WINDOW_MS;
}

/** Records a manual acceptance and prunes old entries; storage errors never block the acceptance. */
export function recordManualAcceptance(storage: Storage | null, peerId: string, nowMs: number): void {
  try {
    const peers = readTrustedPeers(storage);
    peers[peerId] = nowMs;
    for (const [id, time] of Object.entries(peers)) {
      if (nowMs - time > TRUST_RETENTION_MS) delete peers[id];
    }
    storage?.setItem(TRUSTED_PEERS_KEY, JSON.stringify(peers));
  } catch {
    // ignored: the acceptance goes ahead
  }
}
