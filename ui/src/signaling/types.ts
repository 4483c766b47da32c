import type { ChatAttachment, PeerInfo } from '../store/types';

// One JSON object per WebSocket text frame, discriminated by `type`. IDs travel as nine bare digits.

export interface SignalingMessage {
  type: string;
  [field: string]: unknown;
}

export type SignalingHandler = (message: SignalingMessage) => void;

/** Produced by the client itself when its socket closes; never sent on the wire. */
export const SERVER_DISCONNECTED: SignalingMessage = Object.freeze({ type: 'server_disconnected' });

export interface RegisterMessage extends SignalingMessage {
  type: 'register';
  id: string;
  password: string;
  hostname: string;
  platform: string;
}

export interface ConnectRequestMessage extends SignalingMessage {
  type: 'connect_request';
  fromId: string;
  toId: string;
  password: string;
}

export interface ConnectResponseMessage extends SignalingMessage {
  type: 'connect_response';
  sessionId: string;
  accepted: boolean;
}

export interface ChatOutMessage extends SignalingMessage {
  type: 'chat_message';
  targetId: string;
  text: string;
  attachment?: ChatAttachment;
  timestamp: string;
}

export interface DisconnectMessage extends SignalingMessage {
  type: 'disconnect';
  sessionId: string;
}

// Readers for fields of incoming messages: the server is outside input, so every field is checked.

export function textField(message: SignalingMessage, field: string): string | undefined {
  const value = message[field];
  return typeof value === 'string' ? value : undefined;
}

export function peerInfoField(message: SignalingMessage, field: string): PeerInfo {
  const value = message[field];
  const info: PeerInfo = {};
  if (typeof value !== 'object' || value === null) return info;
  const raw = value as Record<string, unknown>;
  if (typeof raw['hostname'] === 'string') info.hostname = raw['hostname'];
  if (typeof raw['platform'] === 'string') info.platform = raw['platform'];
  if (typeof raw['ip'] === 'string') info.ip = raw['ip'];
  return info;
}
