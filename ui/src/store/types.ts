// Records held by the client store.

export type ConnectionStatus = 'disconnected' | 'connecting' | 'connected';

export interface PeerInfo {
  hostname?: string;
  platform?: string;
  ip?: string;
}

export interface SessionInfo {
  sessionId: string;
  /** the peer's ID as nine bare digits */
  peerId: string;
  peerName: string;
  peerPlatform: string;
  /** epoch milliseconds */
  startedAt: number;
  latencyMs: number;
  bandwidthMbps: number;
  fps: number;
  decodeMs?: number;
  jitterMs?: number;
}

export interface IncomingRequest {
  sessionId: string;
  fromId: string;
  fromInfo: PeerInfo;
}

export interface RecentPeer {
  id: string;
  name: string;
  platform: string;
  /** display text, "방금" when just added */
  lastSeen: string;
  online: boolean;
  favorite: boolean;
}

export interface ChatAttachment {
  kind: 'image' | 'file';
  name: string;
  mime: string;
  /** bytes */
  size: number;
  dataUrl: string;
}

export interface ChatMessage {
  id: string;
  sender: 'local' | 'remote';
  text: string;
  attachment?: ChatAttachment;
  /** ISO-8601 time the message was added on this side */
  timestamp: string;
}

export type DisplayQuality = 'auto' | 'high' | 'medium' | 'low';

export interface Settings {
  language: string;
  autoStart: boolean;
  allowUnattended: boolean;
  unattendedPassword: string;
  displayQuality: DisplayQuality;
  audioEnabled: boolean;
  clipboardSync: boolean;
  signalingServer: string;
  /** megabits per second, 0 = no cap */
  maxBandwidthMbps: number;
  /** keys written by other versions are kept as they are */
  [extra: string]: unknown;
}

/** Largest attachment payload a chat message may carry, in data-URL characters (512,000 bytes as base64 plus header). */
export const MAX_ATTACHMENT_DATA_URL_CHARS = Math.ceil((512_000 * 4) / 3) + 256;

/** A received attachment is outside input: accept only the exact shape, with a bounded data URL. */
export function parseChatAttachment(value: unknown): ChatAttachment | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const a = value as Record<string, unknown>;
  if (a['kind'] !== 'image' && a['kind'] !== 'file') return undefined;
  const { name, mime, size, dataUrl } = a;
  if (typeof name !== 'string' || typeof mime !== 'string' || typeof dataUrl !== 'string') return undefined;
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) return undefined;
  if (!dataUrl.startsWith('data:') || dataUrl.length > MAX_ATTACHMENT_DATA_URL_CHARS) return undefined;
  return { kind: a['kind'], name, mime, size, dataUrl };
}
