import type { MonitorInfo, PlatformAdapter } from '../platform/adapter';
import { decodeBinary, encodeBinary, isInputEventType, type InputEvent } from '../protocol/inputEvent';
import {
  FILE_DRAIN_POLL_MS,
  FILE_PAUSE_ABOVE_BYTES,
  FILE_RESUME_BELOW_BYTES,
  FileReceiver,
  bytesToBase64,
  chunkAt,
  chunkCount,
  clipboardTextSendable,
  progressPercent,
  sizeText,
} from '../protocol/fileTransfer';
import type { SignalingHandler, SignalingMessage } from '../signaling/types';
import { textField } from '../signaling/types';
import {
  BANDWIDTH_CAP_KEY,
  STATS_INTERVAL_MS,
  applyQualityToEncoding,
  parseBandwidthCap,
  summarizeStats,
  zeroCounters,
  type Quality,
  type StatsCounters,
} from '../stats/stats';
import { orderCodecs } from './codecs';
import type { PeerEngine, PeerEngineEventName, PeerEngineListener, PeerRole } from './peerEngine';

/** Keepalive period on an open control channel, in milliseconds. */
export const KEEPALIVE_MS = 5000;
/** Clipboard watch period, in milliseconds. */
export const CLIPBOARD_WATCH_MS = 1500;
/** How long a viewer waits for the host's channel before opening its own, in milliseconds. */
export const FALLBACK_CHANNEL_MS = 3000;
/** Reconnect rounds a viewer makes before it gives up. */
export const MAX_RECONNECT_ATTEMPTS = 3;
/** Round n waits n times this long before asking for the screen again, in milliseconds. */
export const RECONNECT_STEP_MS = 2000;
/** Largest incoming file accepted, in chunks (about 512 MiB of file); the receiver holds it in memory. */
export const MAX_INCOMING_FILE_CHUNKS = 11_200;
/**
 * Candidates from the peer kept while the viewer's connection is still being built (the ICE server
 * request is in flight); more are dropped.
 */
export const MAX_EARLY_CANDIDATES = 64;
/** Label of the reliable channel that carries file chunks. */
export const FILE_CHANNEL_LABEL = 'file';
/** Storage key that hands the host role to the native core. */
export const NATIVE_HOST_KEY = 'kvn.nativeHost';

const HOST_CAPTURE: DisplayMediaStreamOptions = {
  video: { width: { ideal: 1920, max: 3840 }, height: { ideal: 1080, max: 2160 }, frameRate: { ideal: 60, max: 60 } },
  audio: false,
};
const SWITCH_CAPTURE: DisplayMediaStreamOptions = {
  video: { width: { ideal: 1920 }, height: { ideal: 1080 }, frameRate: { ideal: 30 } },
  audio: false,
};

/**
 * Hooks a test page installs on `window.__KVN_TEST_HOOKS__` before the page loads. The browser runtime
 * injects nothing, so a test observes applied input and received files here; nothing in the product sets it.
 */
export interface RtcTestHooks {
  rtc?: unknown;
  inputApplied?: (event: unknown) => void;
  fileReceived?: (name: string, base64: string) => void;
  iceServers?: RTCIceServer[];
  iceTransportPolicy?: RTCIceTransportPolicy;
}

export function testHooks(): RtcTestHooks | undefined {
  const hooks = (globalThis as { __KVN_TEST_HOOKS__?: unknown }).__KVN_TEST_HOOKS__;
  return typeof hooks === 'object' && hooks !== null ? (hooks as RtcTestHooks) : undefined;
}

export interface SignalingPort {
  send(message: SignalingMessage): void;
  subscribe(handler: SignalingHandler): () => void;
}

export interface RtcManagerDeps {
  signaling: SignalingPort;
  platform: PlatformAdapter;
  storage: Storage | null;
  ice: { get(): Promise<RTCIceServer[]> };
  createPeerConnection(config: RTCConfiguration): RTCPeerConnection;
  getDisplayMedia(options: DisplayMediaStreamOptions): Promise<MediaStream>;
  senderCapabilities(kind: string): RTCRtpCapabilities | null;
  download(name: string, dataUrl: string): void;
  randomId(): string;
  hooks?: () => RtcTestHooks | undefined;
}

/** A send cut short because the control channel closed mid-way. */
export class TransferCutError extends Error {
  constructor(name: string, sentChunks: number, totalChunks: number) {
    super(`${name}: 연결이 끊겨 전송이 중단되었습니다 (${sentChunks}/${totalChunks})`);
    this.name = 'TransferCutError';
  }
}

type ControlMessage = Record<string, unknown>;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Resolves when the channel's buffer falls below the resume mark (its low-buffer event) or after one
 * poll period, whichever comes first, so a fast link is not held to the poll rate.
 */
function drained(channel: RTCDataChannel): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      channel.removeEventListener?.('bufferedamountlow', done);
      resolve();
    };
    const timer = setTimeout(done, FILE_DRAIN_POLL_MS);
    try {
      channel.bufferedAmountLowThreshold = FILE_RESUME_BELOW_BYTES - 1;
      channel.addEventListener?.('bufferedamountlow', done);
    } catch {
      // the poll alone still works
    }
  });
}

/**
 * The page's one peer engine: at most one peer connection, as the host (captures its screen and offers)
 * or as the viewer (answers and shows the video), plus the control channel protocol, statistics and quality.
 * Framework-free; screens reach it through useWebRTC.
 */
export class RtcManager implements PeerEngine {
  pc: RTCPeerConnection | null = null;
  dc: RTCDataChannel | null = null;
  /**
   * Reliable, ordered channel for file chunks next to the control channel. The control channel of a page
   * host is unordered without retransmissions, where one lost chunk would leave a file incomplete; a peer
   * that opens no "file" channel (the native host) still gets files on the control channel.
   */
  fileDC: RTCDataChannel | null = null;
  videoDC: RTCDataChannel | null = null;
  localStream: MediaStream | null = null;
  remoteStream: MediaStream | null = null;
  videoEl: HTMLVideoElement | null = null;
  canvasEl: HTMLCanvasElement | null = null;
  state = 'idle';
  peerId: string | null = null;
  role: PeerRole | null = null;
  monitors: MonitorInfo[] = [];
  lowLatencyActive = false;
  lowLatRendering = false;
  reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  reconnectAttempts = 0;

  private readonly listeners = new Set<() => void>();
  private readonly eventListeners = new Set<PeerEngineListener>();
  private statsTimer: ReturnType<typeof setInterval> | null = null;
  private statsCounters: StatsCounters = zeroCounters();
  private keepaliveTimer: ReturnType<typeof setInterval> | null = null;
  private clipboardTimer: ReturnType<typeof setInterval> | null = null;
  private clipboardRoundBusy = false;
  private fallbackTimer: ReturnType<typeof setTimeout> | null = null;
  private lastClipboardText = '';
  private lastClipboardFileName = '';
  private fileSending = false;
  private readonly receiver = new FileReceiver();
  private videoSender: RTCRtpSender | null = null;
  /** Bumped by every new connection and teardown, so an older negotiation that resumes late stops. */
  private generation = 0;
  private reoffering = false;
  /** Candidates that arrived between an offer and its connection, for that connection only. */
  private earlyCandidates: { generation: number; candidates: RTCIceCandidateInit[] } | null = null;
  private readonly unsubscribeSignaling: () => void;

  constructor(private readonly deps: RtcManagerDeps) {
    this.unsubscribeSignaling = deps.signaling.subscribe((message) => this.routeSignaling(message));
    if (deps.platform.isDesktop) {
      try {
        const off = deps.platform.listen('signaling-out', (payload) => {
          if (isObject(payload)) deps.signaling.send(payload as SignalingMessage);
        });
        if (off) console.info('[RTC] signaling-out bridge installed');
        else console.warn('[RTC] signaling-out bridge unavailable:', 'no listener');
      } catch (error) {
        console.warn('[RTC] signaling-out bridge unavailable:', error);
      }
    }
    // Warm the cache so the first connection does not wait for the credential request.
    deps.ice.get().catch(() => undefined);
  }

  /** Stops listening to signaling; for tests that make many engines. */
  dispose(): void {
    this.cleanup();
    this.unsubscribeSignaling();
  }

  get hasStream(): boolean {
    return this.remoteStream !== null;
  }

  get isConnected(): boolean {
    return this.pc !== null && this.pc.connectionState === 'connected';
  }

  get dcState(): string {
    return this.dc ? this.dc.readyState : 'none';
  }

  get nativeHostMode(): boolean {
    return this.deps.platform.isDesktop && this.deps.storage?.getItem(NATIVE_HOST_KEY) === '1';
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  onEvent(listener: PeerEngineListener): () => void {
    this.eventListeners.add(listener);
    return () => {
      this.eventListeners.delete(listener);
    };
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error('[RTC] listener failed:', error);
      }
    }
  }

  private emit(name: PeerEngineEventName, payload?: unknown): void {
    for (const listener of [...this.eventListeners]) {
      try {
        listener(name, payload);
      } catch (error) {
        console.error('[RTC] event listener failed:', name, error);
      }
    }
  }

  private setState(state: string): void {
    this.state = state;
    this.notify();
  }

  // ---- signaling ----

  private routeSignaling(message: SignalingMessage): void {
    const type = message.type;
    if (type !== 'offer' && type !== 'answer' && type !== 'ice_candidate' && type !== 'screen_request') return;
    if (this.nativeHostMode) {
      if (type === 'screen_request') return; // the native host answers it on its own
      this.deps.platform.invoke('signaling_in', { msg: message }).catch((error: unknown) => {
        console.error('[RTC] signaling_in failed:', error);
      });
      return;
    }
    if (type === 'offer') void this.onOffer(message);
    else if (type === 'answer') void this.onAnswer(message);
    else if (type === 'ice_candidate') void this.onIce(message);
    else this.onScreenRequest(message);
  }

  private async iceConfiguration(): Promise<RTCConfiguration> {
    const hooks = this.deps.hooks?.();
    const iceServers = hooks?.iceServers ?? (await this.deps.ice.get());
    const config: RTCConfiguration = { iceServers, iceCandidatePoolSize: 4, bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require' };
    if (hooks?.iceTransportPolicy) config.iceTransportPolicy = hooks.iceTransportPolicy;
    return config;
  }

  /** Makes the connection for peerId; null when a newer connection or a teardown overtook this one. */
  private async newConnection(peerId: string): Promise<RTCPeerConnection | null> {
    this.closeConnection();
    const generation = ++this.generation;
    const config = await this.iceConfiguration();
    if (generation !== this.generation) return null;
    const pc = this.deps.createPeerConnection(config);
    this.pc = pc;
    this.peerId = peerId;

    pc.onicecandidate = (event) => {
      if (this.pc !== pc) return;
      const candidate = event.candidate;
      if (!candidate) {
        console.info('[RTC] ICE gathering complete');
        return;
      }
      console.debug('[RTC] local ICE', candidate.type, candidate.protocol, candidate.address);
      this.deps.signaling.send({ type: 'ice_candidate', targetId: peerId, candidate: candidate.toJSON() });
    };
    pc.onconnectionstatechange = () => {
      if (this.pc !== pc) return;
      const state = pc.connectionState;
      console.info('[RTC] connectionState:', state);
      this.setState(state);
      if (state === 'connected') {
        this.reconnectAttempts = 0;
        this.startStats();
        this.emit('connected');
      } else if (state === 'disconnected' || state === 'failed') {
        this.stopStats();
        this.emit('disconnected', { reason: state });
        if (this.role === 'viewer' && this.reconnectAttempts < MAX_RECONNECT_ATTEMPTS) this.scheduleReconnect();
      }
    };
    pc.oniceconnectionstatechange = () => {
      if (this.pc !== pc) return;
      console.info('[RTC] iceConnectionState:', pc.iceConnectionState);
      if (pc.iceConnectionState === 'failed' && this.role === 'host' && this.localStream) {
        // The viewer builds a new connection for every offer, so the restart reaches it as the offer of a
        // fresh connection around the same capture (an in-place restart would meet a new DTLS identity).
        void this.offerAgain('ICE failed');
      }
    };
    pc.onicegatheringstatechange = () => {
      if (this.pc !== pc) return;
      console.info('[RTC] iceGatheringState:', pc.iceGatheringState);
    };
    pc.ontrack = (event) => {
      if (this.pc !== pc) return;
      const stream = event.streams[0];
      if (!stream) return;
      this.remoteStream = stream;
      try {
        (event.receiver as RTCRtpReceiver & { playoutDelayHint?: number }).playoutDelayHint = 0;
      } catch {
        // not every engine has the hint
      }
      this.attachVideo();
      this.notify();
      this.emit('stream-received');
    };
    pc.ondatachannel = (event) => {
      if (this.pc !== pc) return;
      const channel = event.channel;
      if (channel.label === FILE_CHANNEL_LABEL) {
        this.attachFileChannel(channel);
        return;
      }
      if (channel.label === 'lowlat-video') {
        // This build plays the RTP track; the host keeps sending it alongside.
        console.info('[lowlat] channel offered, playing the RTP track instead');
        return;
      }
      this.dc = channel;
      this.attachControlChannel(channel, false);
      this.notify();
    };
    return pc;
  }

  private closeConnection(): void {
    this.stopStats();
    if (this.fallbackTimer) clearTimeout(this.fallbackTimer);
    this.fallbackTimer = null;
    const { pc, dc, fileDC } = this;
    this.pc = null;
    this.dc = null;
    this.fileDC = null;
    try {
      fileDC?.close();
    } catch {
      // already closed
    }
    this.videoSender = null;
    if (dc) {
      this.stopChannelTimers();
      try {
        dc.close();
      } catch {
        // already closed
      }
    }
    if (pc) {
      try {
        pc.close();
      } catch {
        // already closed
      }
    }
  }

  // ---- host ----

  async startSharing(peerId: string): Promise<void> {
    console.info('[RTC] startSharing()', peerId, this.deps.platform.runtime);
    this.role = 'host';
    if (this.nativeHostMode) {
      this.peerId = peerId;
      this.setState('native-handshake');
      try {
        await this.deps.platform.invoke('start_host_session', { peerId });
        console.info('[RTC] native host session started; the native core owns the peer connection');
        return;
      } catch (error) {
        console.warn('[RTC] native host failed, falling back to webview:', error);
      }
    }
    this.setState('requesting-screen');
    const generation = this.generation;
    let stream: MediaStream;
    try {
      stream = await this.deps.getDisplayMedia(HOST_CAPTURE);
      if (generation !== this.generation) {
        // The session ended while the capture prompt was open: nothing to share any more.
        for (const track of stream.getTracks()) track.stop();
        console.info('[RTC] capture granted after the session ended; released');
        return;
      }
      console.info('[RTC] getDisplayMedia ok, tracks:', stream.getTracks().map((t) => t.kind));
    } catch (error) {
      console.error('[RTC] getDisplayMedia failed:', error);
      this.setState('idle');
      throw error;
    }
    this.localStream = stream;
    this.setState('creating-offer');
    await this.offer(peerId);
  }

  /** Builds the host's connection around the local stream and sends its offer. */
  private async offer(peerId: string): Promise<void> {
    const stream = this.localStream;
    if (!stream) return;
    const pc = await this.newConnection(peerId);
    if (!pc) return;
    for (const track of stream.getTracks()) {
      const sender = pc.addTrack(track, stream);
      track.onended = () => {
        this.emit('sharing-stopped');
        this.disconnect();
      };
      try {
        track.contentHint = 'text';
      } catch {
        // read-only on some engines
      }
      if (track.kind === 'video') {
        this.videoSender = sender;
        await this.tuneSender(sender);
        this.preferCodecs(pc, sender);
      }
    }
    const channel = pc.createDataChannel('input', { ordered: false, maxRetransmits: 0 });
    this.dc = channel;
    this.attachControlChannel(channel, true);
    this.attachFileChannel(pc.createDataChannel(FILE_CHANNEL_LABEL, { ordered: true }));
    const offer = await pc.createOffer();
    if (this.pc !== pc) return;
    await pc.setLocalDescription(offer);
    if (this.pc !== pc) return;
    console.info('[RTC] offer SDP created, sending via signaling');
    this.deps.signaling.send({ type: 'offer', targetId: peerId, sdp: offer.sdp ?? '' });
    this.setState('offer-sent');
  }

  private async tuneSender(sender: RTCRtpSender): Promise<void> {
    try {
      const params = sender.getParameters() as RTCRtpSendParameters & { degradationPreference?: string };
      if (!params.encodings || params.encodings.length === 0) params.encodings = [{}];
      const first = params.encodings[0] as RTCRtpEncodingParameters & { networkPriority?: string; priority?: string };
      first.maxBitrate = 15_000_000;
      first.maxFramerate = 60;
      first.priority = 'high';
      first.networkPriority = 'high';
      params.degradationPreference = 'maintain-resolution';
      try {
        await sender.setParameters(params);
      } catch (error) {
        console.warn('[RTC] setParameters:', error);
      }
    } catch (error) {
      console.warn('[RTC] sender tune failed:', error);
    }
  }

  private preferCodecs(pc: RTCPeerConnection, sender: RTCRtpSender): void {
    try {
      const transceiver = pc.getTransceivers().find((t) => t.sender === sender);
      const capabilities = this.deps.senderCapabilities('video');
      if (!transceiver || typeof transceiver.setCodecPreferences !== 'function' || !capabilities) return;
      const ordered = orderCodecs(capabilities.codecs);
      transceiver.setCodecPreferences(ordered);
      console.info('[RTC] codec preference:', ordered.slice(0, 3).map((c) => c.mimeType));
    } catch (error) {
      console.warn('[RTC] codec prefs failed:', error);
    }
  }

  /**
   * A viewer asks for the screen again after losing the connection (or the host's ICE failed): build a
   * new connection around the same capture and offer it. Only the session's peer may ask.
   */
  private onScreenRequest(message: SignalingMessage): void {
    const fromId = textField(message, 'fromId');
    if (this.role !== 'host' || !this.localStream || fromId === undefined || fromId !== this.peerId) {
      console.debug('[RTC] screen_request ignored from', fromId);
      return;
    }
    void this.offerAgain('screen_request');
  }

  private async offerAgain(reason: string): Promise<void> {
    const peerId = this.peerId;
    if (this.reoffering || !peerId || !this.localStream) return;
    if (!this.localStream.getTracks().some((t) => t.readyState === 'live')) return;
    this.reoffering = true;
    console.info('[RTC] sending a fresh offer:', reason);
    try {
      this.setState('creating-offer');
      await this.offer(peerId);
    } catch (error) {
      console.error('[RTC] fresh offer failed:', error);
    } finally {
      this.reoffering = false;
    }
  }

  // ---- viewer ----

  async onOffer(message: SignalingMessage): Promise<void> {
    const fromId = textField(message, 'fromId');
    const sdp = textField(message, 'sdp');
    if (fromId === undefined || sdp === undefined) {
      console.warn('[RTC] offer without fromId or sdp ignored');
      return;
    }
    this.role = 'viewer';
    this.peerId = fromId;
    this.setState('received-offer');
    // The host trickles its candidates right behind the offer; those that come while the ICE servers
    // are fetched would otherwise be lost and can leave the connection without a path.
    this.earlyCandidates = { generation: this.generation + 1, candidates: [] };
    try {
      const pc = await this.newConnection(fromId);
      if (!pc) return;
      const remoteSet = pc.setRemoteDescription({ type: 'offer', sdp });
      const early = this.earlyCandidates?.generation === this.generation ? this.earlyCandidates.candidates : [];
      this.earlyCandidates = null;
      // Chained behind the remote description, so they apply to it.
      for (const candidate of early) pc.addIceCandidate(candidate).catch(() => undefined);
      await remoteSet;
      const answer = await pc.createAnswer();
      if (this.pc !== pc) return;
      await pc.setLocalDescription(answer);
      if (this.pc !== pc) return;
      this.deps.signaling.send({ type: 'answer', targetId: fromId, sdp: answer.sdp ?? '' });
      this.setState('answer-sent');
      this.fallbackTimer = setTimeout(() => {
        this.fallbackTimer = null;
        if (this.pc !== pc || (this.dc && this.dc.readyState === 'open')) return;
        console.info('[RTC] DataChannel not received, creating viewer-side channel');
        if (pc.connectionState !== 'connected') return;
        const channel = pc.createDataChannel('viewer-input');
        this.dc = channel;
        this.attachControlChannel(channel, false);
        this.notify();
      }, FALLBACK_CHANNEL_MS);
    } catch (error) {
      console.error('[RTC] answering the offer failed:', error);
    }
  }

  async onAnswer(message: SignalingMessage): Promise<void> {
    const pc = this.pc;
    const sdp = textField(message, 'sdp');
    if (!pc || sdp === undefined || pc.signalingState !== 'have-local-offer') return;
    if (textField(message, 'fromId') !== this.peerId) return;
    try {
      await pc.setRemoteDescription({ type: 'answer', sdp });
    } catch (error) {
      console.warn('[RTC] setting the answer failed:', error);
    }
  }

  async onIce(message: SignalingMessage): Promise<void> {
    const pc = this.pc;
    const candidate = message['candidate'];
    if (!isObject(candidate) || textField(message, 'fromId') !== this.peerId) return;
    if (!pc) {
      const early = this.earlyCandidates;
      if (early && early.candidates.length < MAX_EARLY_CANDIDATES) early.candidates.push(candidate as RTCIceCandidateInit);
      return;
    }
    try {
      await pc.addIceCandidate(candidate as RTCIceCandidateInit);
    } catch {
      // a candidate that does not fit the current description is lost, as documented
    }
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer) return;
    this.reconnectAttempts += 1;
    const attempt = this.reconnectAttempts;
    this.setState('reconnecting');
    this.emit('reconnecting', { attempt });
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      if (this.peerId) this.deps.signaling.send({ type: 'screen_request', targetId: this.peerId });
    }, attempt * RECONNECT_STEP_MS);
  }

  // ---- elements ----

  bindVideo(element: HTMLVideoElement | null): void {
    this.videoEl = element;
    if (element && this.remoteStream) {
      this.attachVideo();
      this.notify();
    }
  }

  bindCanvas(element: HTMLCanvasElement | null): void {
    this.canvasEl = element;
  }

  private attachVideo(): void {
    const video = this.videoEl;
    if (!video || !this.remoteStream) return;
    if (video.srcObject !== this.remoteStream) video.srcObject = this.remoteStream;
    try {
      const playing = video.play();
      if (playing && typeof playing.catch === 'function') playing.catch(() => undefined);
    } catch {
      // autoplay may be refused; the element shows the first frame when allowed
    }
  }

  // ---- teardown ----

  disconnect(): void {
    if (this.peerId) this.deps.signaling.send({ type: 'disconnect', sessionId: this.peerId });
    this.cleanup();
    this.emit('cleanup');
  }

  cleanup(): void {
    this.generation += 1;
    this.earlyCandidates = null;
    this.stopStats();
    this.stopChannelTimers();
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    if (this.fallbackTimer) clearTimeout(this.fallbackTimer);
    this.fallbackTimer = null;
    for (const track of this.localStream?.getTracks() ?? []) {
      track.onended = null;
      track.stop();
    }
    this.lowLatencyActive = false;
    this.lowLatRendering = false;
    if (this.videoDC) {
      try {
        this.videoDC.close();
      } catch {
        // already closed
      }
    }
    this.videoDC = null;
    this.closeConnection();
    this.localStream = null;
    this.remoteStream = null;
    this.peerId = null;
    this.role = null;
    this.reconnectAttempts = 0;
    this.receiver.clear();
    this.fileSending = false;
    this.monitors = [];
    if (this.videoEl) this.videoEl.srcObject = null;
    this.setState('idle');
  }

  // ---- control channel ----

  private attachControlChannel(channel: RTCDataChannel, hostChannel: boolean): void {
    channel.binaryType = 'arraybuffer';
    let opened = false;
    const onOpen = () => {
      if (opened || this.dc !== channel) return;
      opened = true;
      this.emit('datachannel-open');
      this.startChannelTimers();
      this.notify();
      if (hostChannel) void this.sendMonitorList();
    };
    channel.onopen = onOpen;
    channel.onclose = () => {
      if (this.dc !== channel) return;
      this.stopChannelTimers();
      this.emit('datachannel-close');
      this.notify();
    };
    channel.onmessage = (event: MessageEvent) => {
      if (this.dc !== channel) return;
      this.handleChannelMessage(event.data);
    };
    if (channel.readyState === 'open') queueMicrotask(onOpen);
  }

  private attachFileChannel(channel: RTCDataChannel): void {
    this.fileDC = channel;
    channel.binaryType = 'arraybuffer';
    channel.onmessage = (event: MessageEvent) => {
      if (this.fileDC !== channel || typeof event.data !== 'string') return;
      let parsed: unknown;
      try {
        parsed = JSON.parse(event.data);
      } catch {
        return;
      }
      if (!isObject(parsed)) return;
      if (parsed['type'] === 'file-start') this.onFileStart(parsed);
      else if (parsed['type'] === 'file-chunk') this.onFileChunk(parsed);
    };
  }

  private startChannelTimers(): void {
    this.stopChannelTimers();
    this.keepaliveTimer = setInterval(() => this.sendText({ type: 'ping' }), KEEPALIVE_MS);
    this.clipboardTimer = setInterval(() => void this.clipboardRound(), CLIPBOARD_WATCH_MS);
  }

  private stopChannelTimers(): void {
    if (this.keepaliveTimer) clearInterval(this.keepaliveTimer);
    if (this.clipboardTimer) clearInterval(this.clipboardTimer);
    this.keepaliveTimer = null;
    this.clipboardTimer = null;
  }

  private get channelOpen(): boolean {
    return this.dc !== null && this.dc.readyState === 'open';
  }

  /** Sends one control message as JSON text; skipped silently when the channel is not open. */
  private sendText(message: ControlMessage): boolean {
    if (!this.dc || this.dc.readyState !== 'open') return false;
    try {
      this.dc.send(JSON.stringify(message));
      return true;
    } catch {
      return false;
    }
  }

  handleChannelMessage(data: unknown): void {
    if (typeof data !== 'string') {
      if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
        const event = decodeBinary(data);
        if (event) this.applyInput(event);
      }
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(data);
    } catch {
      return;
    }
    if (!isObject(parsed)) return;
    switch (parsed['type']) {
      case 'ping':
      case 'needKeyframe': // the low-latency encoder is not part of this build
        return;
      case 'clipboard-text': {
        const text = parsed['text'];
        if (typeof text !== 'string') return;
        this.lastClipboardText = text;
        void this.deps.platform.clipboard.setText(text);
        this.emit('clipboard-text', parsed);
        return;
      }
      case 'file-start':
        this.onFileStart(parsed);
        return;
      case 'file-chunk':
        this.onFileChunk(parsed);
        return;
      case 'switch-monitor': {
        const index = parsed['monitorIndex'];
        if (typeof index === 'number' && Number.isInteger(index) && index >= 0) void this.switchMonitor(index);
        return;
      }
      case 'get-monitors':
        if (this.role === 'host') void this.sendMonitorList();
        return;
      case 'monitor-list': {
        const list = parsed['monitors'];
        if (this.role !== 'viewer' || !Array.isArray(list)) return;
        this.monitors = list as MonitorInfo[];
        this.notify();
        this.emit('monitor-list', this.monitors);
        return;
      }
      default:
        this.applyInput(parsed);
    }
  }

  /** Input reaches the injector only on the host side of a session. */
  private applyInput(event: Record<string, unknown> | InputEvent): void {
    if (this.role !== 'host' || !isInputEventType(event['eventType' as keyof typeof event])) return;
    this.deps.platform.inputSender.send(event);
    this.deps.hooks?.()?.inputApplied?.(event);
  }

  sendInput(event: InputEvent): void {
    if (this.channelOpen && this.dc) {
      const bytes = encodeBinary(event);
      if (bytes) {
        try {
          this.dc.send(bytes as Uint8Array<ArrayBuffer>);
          return;
        } catch {
          // fall back to the text form
        }
      }
      try {
        this.dc.send(JSON.stringify(event));
      } catch {
        // a closing channel drops the event
      }
      return;
    }
    if (this.peerId) this.deps.signaling.send({ type: 'input_event', targetId: this.peerId, ...event });
  }

  // ---- monitors ----

  private async sendMonitorList(): Promise<void> {
    const monitors = await this.deps.platform.monitors.list();
    if (monitors.length > 0) this.sendText({ type: 'monitor-list', monitors });
  }

  requestMonitorSwitch(index: number): void {
    this.sendText({ type: 'switch-monitor', monitorIndex: index });
  }

  requestMonitorList(): void {
    this.sendText({ type: 'get-monitors' });
  }

  private async switchMonitor(monitorIndex: number): Promise<void> {
    const pc = this.pc;
    if (this.role !== 'host' || !pc || !this.peerId || !this.deps.platform.isDesktop) return;
    await this.deps.platform.monitors.switch(monitorIndex);
    for (const track of this.localStream?.getTracks() ?? []) {
      track.onended = null;
      track.stop();
    }
    try {
      const stream = await this.deps.getDisplayMedia(SWITCH_CAPTURE);
      if (this.pc !== pc) {
        for (const track of stream.getTracks()) track.stop();
        return;
      }
      this.localStream = stream;
      const video = stream.getVideoTracks()[0];
      for (const track of stream.getTracks()) {
        track.onended = () => {
          this.emit('sharing-stopped');
          this.disconnect();
        };
      }
      if (video && this.videoSender) await this.videoSender.replaceTrack(video);
      this.emit('monitor-switched', { monitorIndex });
      void this.deps.platform.notifier.send('모니터 전환', `모니터 ${monitorIndex + 1}`);
    } catch (error) {
      console.error('[RTC] monitor switch capture failed:', error);
    }
  }

  // ---- clipboard ----

  private async clipboardRound(): Promise<void> {
    if (this.clipboardRoundBusy || !this.channelOpen) return;
    this.clipboardRoundBusy = true;
    try {
      const text = await this.deps.platform.clipboard.getText();
      if (clipboardTextSendable(text, this.lastClipboardText) && this.channelOpen) {
        this.lastClipboardText = text;
        this.sendText({ type: 'clipboard-text', text });
        this.emit('clipboard-sent', { text: text.slice(0, 30) });
      }
      if (this.deps.platform.runtime !== 'browser' && !this.fileSending) {
        const file = await this.deps.platform.clipboard.getFiles();
        if (file && file.name !== this.lastClipboardFileName) {
          this.lastClipboardFileName = file.name;
          this.fileSending = true;
          try {
            await this.sendFile(file.name, file.data, file.size);
          } catch (error) {
            console.warn('[RTC] clipboard file not sent:', error);
          } finally {
            this.fileSending = false;
          }
        }
      }
    } catch {
      // a failed round is retried by the next one
    } finally {
      this.clipboardRoundBusy = false;
    }
  }

  // ---- files ----

  /**
   * Sends base64 text in chunks with back-pressure. Rejects with "DataChannel not open" before starting,
   * and with TransferCutError when the channel closes mid-way (no "file-sent" then).
   */
  async sendFile(name: string, data: string, size: number): Promise<string> {
    if (!this.dc || this.dc.readyState !== 'open') throw new Error('DataChannel not open');
    const channel = this.fileDC && this.fileDC.readyState === 'open' ? this.fileDC : this.dc;
    const transferId = this.deps.randomId();
    const totalChunks = chunkCount(data.length);
    this.emit('file-sending', { name, size, transferId, totalChunks });
    void this.deps.platform.notifier.send('파일 전송 시작', `${name} (${sizeText(size)})`);
    const send = (message: ControlMessage): boolean => {
      if (channel.readyState !== 'open') return false;
      try {
        channel.send(JSON.stringify(message));
        return true;
      } catch {
        return false;
      }
    };
    if (!send({ type: 'file-start', transferId, fileName: name, size, totalChunks })) throw new TransferCutError(name, 0, totalChunks);
    for (let index = 0; index < totalChunks; index++) {
      if (!send({ type: 'file-chunk', transferId, index, chunk: chunkAt(data, index), total: totalChunks })) {
        console.warn('[RTC] file transfer cut short:', name, index, '/', totalChunks);
        throw new TransferCutError(name, index, totalChunks);
      }
      this.emit('file-progress', { transferId, name, progress: progressPercent(index + 1, totalChunks) });
      if (channel.bufferedAmount > FILE_PAUSE_ABOVE_BYTES) {
        while (channel.readyState === 'open' && channel.bufferedAmount >= FILE_RESUME_BELOW_BYTES) await drained(channel);
      }
    }
    // Everything was queued; a channel that closed before draining did not deliver it.
    if (channel.readyState !== 'open') throw new TransferCutError(name, totalChunks, totalChunks);
    void this.deps.platform.notifier.send('전송 완료', name);
    this.emit('file-sent', { name, transferId });
    return transferId;
  }

  async sendFileFromPicker(file: File): Promise<string> {
    const bytes = new Uint8Array(await file.arrayBuffer());
    await this.sendFile(file.name, bytesToBase64(bytes), file.size);
    return file.name;
  }

  async sendFileFromClipboard(): Promise<string | null> {
    const file = await this.deps.platform.clipboard.getFiles();
    if (!file || !file.name) return null;
    await this.sendFile(file.name, file.data, file.size);
    return file.name;
  }

  private onFileStart(message: ControlMessage): void {
    const { transferId, fileName, size, totalChunks } = message;
    if (typeof transferId !== 'string' || typeof fileName !== 'string' || typeof size !== 'number' || typeof totalChunks !== 'number') return;
    if (!Number.isInteger(totalChunks) || totalChunks < 0 || totalChunks > MAX_INCOMING_FILE_CHUNKS) {
      console.warn('[RTC] incoming file refused:', fileName, totalChunks, 'chunks');
      return;
    }
    this.receiver.start(transferId, fileName, size, totalChunks);
    this.emit('file-receiving', { name: fileName, size, transferId });
  }

  private onFileChunk(message: ControlMessage): void {
    const { transferId, index, chunk } = message;
    if (typeof transferId !== 'string' || typeof index !== 'number' || typeof chunk !== 'string') return;
    const result = this.receiver.chunk(transferId, index, chunk);
    if (result.kind === 'ignored') return;
    this.emit('file-progress', { transferId, name: result.name, progress: result.progress });
    if (result.kind !== 'complete') return;
    const { name, size, data } = result;
    if (this.deps.platform.isDesktop) {
      void this.deps.platform.clipboard.receiveFile(name, data, (error) => console.error('[platform] receiveFile failed:', error));
      void this.deps.platform.notifier.send('파일 수신 완료', `${name} — Ctrl+V로 붙여넣기`);
    } else {
      this.deps.download(name, `data:application/octet-stream;base64,${data}`);
    }
    this.deps.hooks?.()?.fileReceived?.(name, data);
    this.emit('file-received', { name, size, transferId });
  }

  // ---- statistics and quality ----

  private startStats(): void {
    this.stopStats();
    this.statsCounters = { ...this.statsCounters, bytesReceived: 0 };
    this.statsTimer = setInterval(() => void this.statsTick(), STATS_INTERVAL_MS);
  }

  private stopStats(): void {
    if (this.statsTimer) clearInterval(this.statsTimer);
    this.statsTimer = null;
  }

  async statsTick(): Promise<void> {
    const pc = this.pc;
    if (!pc || pc.connectionState !== 'connected') {
      this.stopStats();
      return;
    }
    try {
      const report = await pc.getStats();
      const entries: Record<string, unknown>[] = [];
      report.forEach((entry: unknown) => {
        if (isObject(entry)) entries.push(entry);
      });
      const { summary, counters } = summarizeStats(entries, this.statsCounters);
      this.statsCounters = counters;
      this.emit('stats', summary);
    } catch {
      // skipped for this tick
    }
  }

  async setQuality(quality: Quality): Promise<void> {
    const cap = parseBandwidthCap(this.deps.storage?.getItem(BANDWIDTH_CAP_KEY));
    const sender = this.videoSender ?? this.pc?.getSenders().find((s) => s.track?.kind === 'video') ?? null;
    if (this.pc && sender) {
      try {
        const params = sender.getParameters();
        if (!params.encodings || params.encodings.length === 0) params.encodings = [{}];
        const first = params.encodings[0];
        if (first) applyQualityToEncoding(first, quality, cap);
        await sender.setParameters(params);
      } catch (error) {
        console.warn('[RTC] setQuality RTP:', error);
      }
    }
    this.emit('quality-changed', { quality });
  }
}
