import type { PlatformAdapter } from '../platform/adapter';
import type { SignalingHandler, SignalingMessage } from '../signaling/types';
import type { RtcManagerDeps } from './engine';

// Test doubles for the browser's peer connection and data channel: they record what the engine does and
// let a test drive state changes and incoming messages by hand. Only the members the engine uses exist.

export class FakeChannel {
  readyState: RTCDataChannelState = 'connecting';
  bufferedAmount = 0;
  binaryType = 'blob';
  readonly sent: (string | Uint8Array)[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  /** Called after each send; a test uses it to change the channel mid-transfer. */
  afterSend: ((channel: FakeChannel) => void) | null = null;

  constructor(
    readonly label: string,
    readonly init: RTCDataChannelInit = {},
  ) {}

  send(data: string | Uint8Array): void {
    if (this.readyState !== 'open') throw new Error('InvalidStateError: channel not open');
    this.sent.push(data);
    this.afterSend?.(this);
  }

  open(): void {
    this.readyState = 'open';
    this.onopen?.();
  }

  close(): void {
    if (this.readyState === 'closed') return;
    this.readyState = 'closed';
    this.onclose?.();
  }

  receive(data: unknown): void {
    this.onmessage?.({ data });
  }

  sentJson(): Record<string, unknown>[] {
    return this.sent.filter((d): d is string => typeof d === 'string').map((d) => JSON.parse(d) as Record<string, unknown>);
  }
}

export class FakeSender {
  params: { encodings: Record<string, unknown>[]; degradationPreference?: string } = { encodings: [] };
  readonly applied: unknown[] = [];
  rejectNext = false;

  constructor(public track: { kind: string } | null) {}

  getParameters() {
    return structuredClone(this.params);
  }

  async setParameters(params: { encodings: Record<string, unknown>[] }) {
    if (this.rejectNext) {
      this.rejectNext = false;
      throw new Error('InvalidModificationError');
    }
    this.params = structuredClone(params);
    this.applied.push(structuredClone(params));
  }

  async replaceTrack(track: { kind: string }) {
    this.track = track;
  }
}

export class FakePeerConnection {
  connectionState: RTCPeerConnectionState = 'new';
  iceConnectionState: RTCIceConnectionState = 'new';
  iceGatheringState: RTCIceGatheringState = 'new';
  signalingState: RTCSignalingState = 'stable';
  closed = false;
  readonly channels: FakeChannel[] = [];
  readonly senders: FakeSender[] = [];
  readonly transceivers: { sender: FakeSender; preferences: { mimeType: string }[] | null; setCodecPreferences(c: { mimeType: string }[]): void }[] = [];
  readonly candidates: unknown[] = [];
  remoteDescription: RTCSessionDescriptionInit | null = null;
  localDescription: RTCSessionDescriptionInit | null = null;
  statsEntries: Record<string, unknown>[] = [];
  onicecandidate: ((e: { candidate: unknown }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  onicegatheringstatechange: (() => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  ondatachannel: ((e: { channel: FakeChannel }) => void) | null = null;

  constructor(readonly config: RTCConfiguration) {}

  addTrack(track: { kind: string }): FakeSender {
    const sender = new FakeSender(track);
    this.senders.push(sender);
    const transceiver = {
      sender,
      preferences: null as { mimeType: string }[] | null,
      setCodecPreferences(codecs: { mimeType: string }[]) {
        transceiver.preferences = codecs;
      },
    };
    this.transceivers.push(transceiver);
    return sender;
  }

  getSenders() {
    return this.senders;
  }

  getTransceivers() {
    return this.transceivers;
  }

  createDataChannel(label: string, init?: RTCDataChannelInit): FakeChannel {
    const channel = new FakeChannel(label, init ?? {});
    this.channels.push(channel);
    return channel;
  }

  async createOffer() {
    return { type: 'offer', sdp: `offer-sdp-${this.channels.length}` };
  }

  async createAnswer() {
    return { type: 'answer', sdp: 'answer-sdp' };
  }

  async setLocalDescription(description: RTCSessionDescriptionInit) {
    this.localDescription = description;
    if (description.type === 'offer') this.signalingState = 'have-local-offer';
  }

  async setRemoteDescription(description: RTCSessionDescriptionInit) {
    this.remoteDescription = description;
    this.signalingState = description.type === 'offer' ? 'have-remote-offer' : 'stable';
  }

  async addIceCandidate(candidate: unknown) {
    this.candidates.push(candidate);
  }

  async getStats() {
    const map = new Map(this.statsEntries.map((entry, i) => [String(i), entry]));
    return map;
  }

  restartIce(): void {}

  close(): void {
    this.closed = true;
    this.connectionState = 'closed';
  }

  /** Moves the connection to a state and fires the engine's handler, as the browser would. */
  setConnectionState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }

  remoteChannel(label: string): FakeChannel {
    const channel = new FakeChannel(label);
    this.ondatachannel?.({ channel });
    return channel;
  }
}

export class FakeSignaling {
  readonly sent: SignalingMessage[] = [];
  private handler: SignalingHandler | null = null;

  send(message: SignalingMessage): void {
    this.sent.push(message);
  }

  subscribe(handler: SignalingHandler): () => void {
    this.handler = handler;
    return () => {
      this.handler = null;
    };
  }

  deliver(message: SignalingMessage): void {
    this.handler?.(message);
  }

  ofType(type: string): SignalingMessage[] {
    return this.sent.filter((m) => m.type === type);
  }
}

export function fakeTrack(kind = 'video') {
  return {
    kind,
    readyState: 'live' as MediaStreamTrackState,
    contentHint: '',
    onended: null as (() => void) | null,
    stop() {
      this.readyState = 'ended';
    },
  };
}

export function fakeStream(tracks = [fakeTrack()]) {
  return {
    getTracks: () => tracks,
    getVideoTracks: () => tracks.filter((t) => t.kind === 'video'),
  };
}

export interface FakePlatformRecord {
  invoked: { command: string; args: unknown }[];
  injected: unknown[];
  notified: { title: string; message: string }[];
  clipboardText: string;
  written: string[];
  received: { fileName: string; data: string }[];
}

export function fakePlatform(runtime: 'desktop' | 'browser' = 'browser', invokeImpl?: (command: string, args: unknown) => Promise<unknown>) {
  const record: FakePlatformRecord = { invoked: [], injected: [], notified: [], clipboardText: '', written: [], received: [] };
  const adapter: PlatformAdapter = {
    runtime,
    isDesktop: runtime === 'desktop',
    invoke: async (command, args) => {
      record.invoked.push({ command, args });
      return invokeImpl ? invokeImpl(command, args) : undefined;
    },
    listen: () => (runtime === 'desktop' ? () => undefined : null),
    notifier: {
      send: async (title, message) => {
        record.notified.push({ title, message });
      },
    },
    autoLaunch: { set: async (enabled) => enabled },
    inputSender: { send: (event) => void record.injected.push(event) },
    monitors: { list: async () => [], switch: async () => undefined },
    clipboard: {
      getText: async () => record.clipboardText,
      setText: async (text) => {
        record.written.push(text);
        return true;
      },
      getFiles: async () => null,
      receiveFile: async (fileName, data) => {
        record.received.push({ fileName, data });
      },
    },
  };
  return { adapter, record };
}

export interface EngineHarness {
  deps: RtcManagerDeps;
  signaling: FakeSignaling;
  connections: FakePeerConnection[];
  platform: ReturnType<typeof fakePlatform>;
  downloads: { name: string; dataUrl: string }[];
  storage: Map<string, string>;
}

export function engineHarness(runtime: 'desktop' | 'browser' = 'browser', invokeImpl?: (command: string, args: unknown) => Promise<unknown>): EngineHarness {
  const signaling = new FakeSignaling();
  const connections: FakePeerConnection[] = [];
  const platform = fakePlatform(runtime, invokeImpl);
  const downloads: { name: string; dataUrl: string }[] = [];
  const storage = new Map<string, string>();
  let ids = 0;
  const deps: RtcManagerDeps = {
    signaling,
    platform: platform.adapter,
    storage: {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, value),
      removeItem: (key: string) => void storage.delete(key),
      clear: () => storage.clear(),
      key: () => null,
      get length() {
        return storage.size;
      },
    },
    ice: { get: async () => [{ urls: 'stun:10.99.0.1:3478' }] },
    createPeerConnection: (config) => {
      const pc = new FakePeerConnection(config);
      connections.push(pc);
      return pc as unknown as RTCPeerConnection;
    },
    getDisplayMedia: async () => fakeStream() as unknown as MediaStream,
    senderCapabilities: () => ({
      codecs: ['video/H264', 'video/VP8', 'video/VP9', 'video/red', 'video/ulpfec'].map((mimeType) => ({ mimeType, clockRate: 90000 })),
      headerExtensions: [],
    }),
    download: (name, dataUrl) => void downloads.push({ name, dataUrl }),
    randomId: () => `transfer-${++ids}`,
  };
  return { deps, signaling, connections, platform, downloads, storage };
}
