import { SERVER_DISCONNECTED, type RegisterMessage, type SignalingHandler, type SignalingMessage } from './types';

// The page's one signaling connection: registers on every open, retries with back-off forever unless
// closed on purpose, and hands every incoming message to every subscriber. Framework-free.

/** Delay before retry n is RECONNECT_DELAYS_MS[min(n - 1, 4)]; retries never stop. */
export const RECONNECT_DELAYS_MS = [1000, 2000, 4000, 8000, 16000] as const;
/** Frames above this many characters are dropped unparsed (the largest legitimate one is a chat attachment of 512,000 bytes). */
export const MAX_INCOMING_FRAME_CHARS = 1_048_576;

const WS_CONNECTING = 0;
const WS_OPEN = 1;

/** The part of the browser WebSocket this client uses, so tests can hand in a scripted socket. */
export interface WebSocketLike {
  readonly readyState: number;
  onopen: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onerror: ((ev: Event) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export type WebSocketFactory = (url: string) => WebSocketLike;

export interface ClientIdentity {
  hostname: string;
  platform: string;
}

export function browserIdentity(nav: Navigator | undefined = globalThis.navigator): ClientIdentity {
  return {
    hostname: nav?.userAgent.includes('Windows') ? 'Windows PC' : 'Linux PC',
    platform: nav?.platform ?? '',
  };
}

export interface SignalingClientOptions {
  url: string;
  createSocket?: WebSocketFactory;
  identity?: ClientIdentity;
  log?: Pick<Console, 'info' | 'warn' | 'error'>;
}

export class SignalingClient {
  private ws: WebSocketLike | null = null;
  private readonly handlers = new Set<SignalingHandler>();
  private reconnectAttempt = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private isIntentionallyClosed = false;
  private deviceId = '';
  private devicePassword = '';
  private connected = false;
  private url: string;
  private readonly createSocket: WebSocketFactory;
  private readonly identity: ClientIdentity;
  private readonly log: Pick<Console, 'info' | 'warn' | 'error'>;

  constructor(options: SignalingClientOptions) {
    this.url = options.url;
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url));
    this.identity = options.identity ?? browserIdentity();
    this.log = options.log ?? console;
  }

  /** True from the socket's open until its close or error. */
  get isConnected(): boolean {
    return this.connected;
  }

  get serverUrl(): string {
    return this.url;
  }

  connect(id: string, password = ''): void {
    const onlyPasswordChanged = id === this.deviceId && password !== this.devicePassword;
    this.deviceId = id;
    this.devicePassword = password;
    this.isIntentionallyClosed = false;
    if (this.ws?.readyState === WS_OPEN && onlyPasswordChanged) {
      this.sendRegister();
      return;
    }
    this.openSocket();
  }

  disconnect(): void {
    this.isIntentionallyClosed = true;
    this.cancelRetry();
    const socket = this.ws;
    this.ws = null;
    this.connected = false;
    // The socket keeps its handlers: its close still tells subscribers, and schedules nothing.
    socket?.close(1000, 'Client disconnect');
  }

  /**
   * Points the client at another server. An open or opening socket is dropped at once (subscribers see
   * server_disconnected) and, unless closed on purpose, a socket to the new server opens immediately.
   */
  setServerUrl(url: string): void {
    if (url === this.url) return;
    this.url = url;
    this.log.info('[WS] Signaling server changed:', url);
    const socket = this.ws;
    this.ws = null;
    this.cancelRetry();
    this.reconnectAttempt = 0;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
      try {
        socket.close(1000, 'Server changed');
      } catch {
        // already closing
      }
      this.connected = false;
      this.deliver(SERVER_DISCONNECTED);
    }
    if (!this.isIntentionallyClosed && this.deviceId !== '') this.openSocket();
  }

  send(message: SignalingMessage): void {
    if (this.ws?.readyState !== WS_OPEN) {
      this.log.warn('[WS] Cannot send - not connected');
      return;
    }
    this.ws.send(JSON.stringify(message));
  }

  subscribe(handler: SignalingHandler): () => void {
    this.handlers.add(handler);
    return () => {
      this.handlers.delete(handler);
    };
  }

  private sendRegister(): void {
    const register: RegisterMessage = {
      type: 'register',
      id: this.deviceId,
      password: this.devicePassword,
      hostname: this.identity.hostname,
      platform: this.identity.platform,
    };
    this.send(register);
  }

  private openSocket(): void {
    if (this.ws && (this.ws.readyState === WS_OPEN || this.ws.readyState === WS_CONNECTING)) return;
    this.cancelRetry();
    let socket: WebSocketLike;
    try {
      socket = this.createSocket(this.url);
    } catch (error) {
      this.log.error('[WS] Connection failed:', error);
      this.scheduleReconnect();
      return;
    }
    this.ws = socket;
    socket.onopen = () => {
      if (this.ws !== socket) return;
      this.log.info('[WS] Connected to signaling server');
      this.connected = true;
      this.reconnectAttempt = 0;
      this.sendRegister();
    };
    socket.onmessage = (event) => {
      if (this.ws !== socket) return;
      this.receive(event.data);
    };
    socket.onclose = (event) => {
      if (this.ws !== socket) {
        // A socket dropped by disconnect() reports its end once; one replaced by a newer socket is silent.
        if (this.ws === null) {
          this.log.info('[WS] Disconnected:', event.code, event.reason);
          this.deliver(SERVER_DISCONNECTED);
        }
        return;
      }
      this.log.info('[WS] Disconnected:', event.code, event.reason);
      this.connected = false;
      this.deliver(SERVER_DISCONNECTED);
      if (!this.isIntentionallyClosed) this.scheduleReconnect();
    };
    socket.onerror = (event) => {
      if (this.ws !== socket) return;
      this.log.error('[WS] Error:', event.type);
      this.connected = false;
    };
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string') return; // binary frames are not part of the protocol
    if (data.length > MAX_INCOMING_FRAME_CHARS) {
      this.log.warn('[WS] Failed to parse message:', `frame of ${data.length} characters exceeds ${MAX_INCOMING_FRAME_CHARS}`);
      return;
    }
    let message: unknown;
    try {
      message = JSON.parse(data);
    } catch (error) {
      this.log.warn('[WS] Failed to parse message:', error);
      return;
    }
    if (typeof message !== 'object' || message === null || typeof (message as { type?: unknown }).type !== 'string') {
      this.log.warn('[WS] Failed to parse message:', 'not an object with a text type');
      return;
    }
    const typed = message as SignalingMessage;
    this.log.info('[WS] Received:', typed.type);
    this.deliver(typed);
  }

  private deliver(message: SignalingMessage): void {
    for (const handler of [...this.handlers]) {
      try {
        handler(message);
      } catch (error) {
        this.log.error('[WS] Handler error:', error);
      }
    }
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer !== null) return;
    const delay = RECONNECT_DELAYS_MS[Math.min(this.reconnectAttempt, RECONNECT_DELAYS_MS.length - 1)];
    this.log.info(`[WS] Reconnecting in ${delay}ms (attempt ${this.reconnectAttempt + 1})`);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.reconnectAttempt += 1;
      this.openSocket();
    }, delay);
  }

  private cancelRetry(): void {
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
  }
}
