import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RtcManager, TransferCutError } from './engine';
import { engineHarness, type EngineHarness, type FakeChannel } from './fakeRtc';
import type { PeerEngineEventName } from './peerEngine';

const HOST = '111222333';
const VIEWER = '444555666';

function make(h: EngineHarness) {
  const engine = new RtcManager(h.deps);
  const events: [PeerEngineEventName, unknown][] = [];
  engine.onEvent((name, payload) => events.push([name, payload]));
  return { engine, events, named: (name: PeerEngineEventName) => events.filter(([n]) => n === name).map(([, p]) => p) };
}

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/** A viewer engine that has answered an offer from HOST. */
async function answeredViewer(h: EngineHarness) {
  const made = make(h);
  h.signaling.deliver({ type: 'offer', fromId: HOST, sdp: 'v=0 offer' });
  await vi.advanceTimersByTimeAsync(0);
  const pc = h.connections.at(-1)!;
  return { ...made, pc };
}

/** A host engine that has sent its offer to VIEWER, its "input" channel open. */
async function sharingHost(h: EngineHarness) {
  const made = make(h);
  await made.engine.startSharing(VIEWER);
  const pc = h.connections.at(-1)!;
  const channel = pc.channels[0]!;
  channel.open();
  return { ...made, pc, channel };
}

describe('RtcManager', () => {
  let h: EngineHarness;
  beforeEach(() => {
    vi.useFakeTimers();
    h = engineHarness();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  describe('host', () => {
    it('captures, tunes the sender, orders codecs, opens "input" and offers', async () => {
      const { engine, pc } = await sharingHost(h);
      expect(engine.state).toBe('offer-sent');
      expect(pc.config).toMatchObject({ iceCandidatePoolSize: 4, bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require' });
      expect(pc.senders[0]!.params.encodings[0]).toEqual({ maxBitrate: 15_000_000, maxFramerate: 60, priority: 'high', networkPriority: 'high' });
      expect(pc.senders[0]!.params.degradationPreference).toBe('maintain-resolution');
      expect(pc.transceivers[0]!.preferences?.map((c) => c.mimeType)).toEqual(['video/VP9', 'video/H264', 'video/VP8', 'video/red', 'video/ulpfec']);
      expect(pc.channels[0]!.label).toBe('input');
      expect(pc.channels[0]!.init).toEqual({ ordered: false, maxRetransmits: 0 });
      expect(pc.channels[1]!.label).toBe('file');
      expect(pc.channels[1]!.init).toEqual({ ordered: true });
      expect(h.signaling.ofType('offer')).toEqual([{ type: 'offer', targetId: VIEWER, sdp: 'offer-sdp-2' }]);
    });

    it('fails and returns to idle when capture is refused', async () => {
      h.deps.getDisplayMedia = async () => {
        throw new DOMException('denied', 'NotAllowedError');
      };
      const { engine } = make(h);
      await expect(engine.startSharing(VIEWER)).rejects.toThrow('denied');
      expect(engine.state).toBe('idle');
      expect(h.connections).toHaveLength(0);
    });

    it('releases a capture granted after the session ended', async () => {
      const track = { kind: 'video', readyState: 'live', stop: vi.fn() };
      let grant: (stream: unknown) => void = () => undefined;
      h.deps.getDisplayMedia = () => new Promise((resolve) => (grant = resolve as (stream: unknown) => void));
      const { engine } = make(h);
      const sharing = engine.startSharing(VIEWER);
      engine.disconnect();
      grant({ getTracks: () => [track], getVideoTracks: () => [track] });
      await sharing;
      expect(track.stop).toHaveBeenCalled();
      expect(h.connections).toHaveLength(0);
      expect(engine.state).toBe('idle');
    });

    it('answers a screen_request from its peer with a fresh offer, and ignores anyone else', async () => {
      const { engine, pc } = await sharingHost(h);
      h.signaling.deliver({ type: 'screen_request', fromId: '999999999' });
      await vi.advanceTimersByTimeAsync(0);
      expect(h.connections).toHaveLength(1);

      h.signaling.deliver({ type: 'screen_request', fromId: VIEWER });
      await vi.advanceTimersByTimeAsync(0);
      expect(h.connections).toHaveLength(2);
      expect(pc.closed).toBe(true);
      const fresh = h.connections[1]!;
      expect(fresh.senders).toHaveLength(1);
      expect(h.signaling.ofType('offer')).toHaveLength(2);
      expect(engine.state).toBe('offer-sent');
    });

    it('follows a failed ICE connection with a fresh offer', async () => {
      const { pc } = await sharingHost(h);
      pc.iceConnectionState = 'failed';
      pc.oniceconnectionstatechange?.();
      await vi.advanceTimersByTimeAsync(0);
      expect(h.signaling.ofType('offer')).toHaveLength(2);
    });

    it('accepts an answer only in have-local-offer and only from the peer', async () => {
      const { pc } = await sharingHost(h);
      h.signaling.deliver({ type: 'answer', fromId: '999999999', sdp: 'intruder' });
      await settle();
      expect(pc.remoteDescription).toBeNull();
      h.signaling.deliver({ type: 'answer', fromId: VIEWER, sdp: 'answer' });
      await settle();
      expect(pc.remoteDescription).toEqual({ type: 'answer', sdp: 'answer' });
      h.signaling.deliver({ type: 'answer', fromId: VIEWER, sdp: 'again' });
      await settle();
      expect(pc.remoteDescription).toEqual({ type: 'answer', sdp: 'answer' });
    });

    it('applies input from the channel in both encodings, in order', async () => {
      const { channel } = await sharingHost(h);
      channel.receive(Uint8Array.from([3, 2]).buffer);
      channel.receive(JSON.stringify({ eventType: 'keydown', key: 'a', code: 'KeyA' }));
      channel.receive('{not json');
      channel.receive(new ArrayBuffer(0));
      expect(h.platform.record.injected).toEqual([
        { eventType: 'mouseup', button: 2 },
        { eventType: 'keydown', key: 'a', code: 'KeyA' },
      ]);
    });

    it('stops sharing when the captured track ends', async () => {
      const { engine, named } = await sharingHost(h);
      const track = engine.localStream!.getTracks()[0] as unknown as { onended: () => void };
      track.onended();
      expect(named('sharing-stopped')).toHaveLength(1);
      expect(named('cleanup')).toHaveLength(1);
      expect(h.signaling.ofType('disconnect')).toEqual([{ type: 'disconnect', sessionId: VIEWER }]);
      expect(engine.state).toBe('idle');
    });
  });

  describe('viewer', () => {
    it('answers an offer and drops the input it receives', async () => {
      const { engine, pc } = await answeredViewer(h);
      expect(engine.role).toBe('viewer');
      expect(engine.state).toBe('answer-sent');
      expect(pc.remoteDescription).toEqual({ type: 'offer', sdp: 'v=0 offer' });
      expect(h.signaling.ofType('answer')).toEqual([{ type: 'answer', targetId: HOST, sdp: 'answer-sdp' }]);
      const channel = pc.remoteChannel('input');
      channel.open();
      channel.receive(Uint8Array.from([3, 0]).buffer);
      expect(h.platform.record.injected).toEqual([]);
    });

    it.each<[string, RTCPeerConnectionState, boolean, number]>([
      ['opens "viewer-input" when connected and no channel came', 'connected', false, 1],
      ['opens nothing while not connected', 'connecting', false, 0],
      ['opens nothing when the host channel is open', 'connected', true, 0],
    ])('%s', async (_name, state, hostChannel, expected) => {
      const { pc } = await answeredViewer(h);
      if (hostChannel) pc.remoteChannel('input').open();
      pc.connectionState = state;
      await vi.advanceTimersByTimeAsync(2999);
      expect(pc.channels).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(pc.channels).toHaveLength(expected);
      if (expected) expect(pc.channels[0]!.label).toBe('viewer-input');
    });

    it('waits 2, 4 and 6 seconds before its three screen requests and schedules no fourth', async () => {
      const { engine, named } = await answeredViewer(h);
      for (const [round, waitMs] of [[1, 2000], [2, 4000], [3, 6000]] as const) {
        h.connections.at(-1)!.setConnectionState('failed');
        expect(engine.state).toBe('reconnecting');
        expect(named('reconnecting').at(-1)).toEqual({ attempt: round });
        await vi.advanceTimersByTimeAsync(waitMs - 1);
        expect(h.signaling.ofType('screen_request')).toHaveLength(round - 1);
        await vi.advanceTimersByTimeAsync(1);
        expect(h.signaling.ofType('screen_request')).toEqual(Array(round).fill({ type: 'screen_request', targetId: HOST }));
      }
      h.connections.at(-1)!.setConnectionState('failed');
      await vi.advanceTimersByTimeAsync(10_000);
      expect(h.signaling.ofType('screen_request')).toHaveLength(3);
      expect(named('reconnecting')).toHaveLength(3);
      expect(named('disconnected')).toHaveLength(4);
    });

    it('starts again at attempt 1 after reaching "connected"', async () => {
      const { named, pc } = await answeredViewer(h);
      pc.setConnectionState('disconnected');
      await vi.advanceTimersByTimeAsync(2000);
      pc.setConnectionState('connected');
      pc.setConnectionState('failed');
      expect(named('reconnecting')).toEqual([{ attempt: 1 }, { attempt: 1 }]);
    });

    it('uses one round while one is pending, two when "failed" follows a fired round', async () => {
      const { named, pc } = await answeredViewer(h);
      pc.setConnectionState('disconnected');
      pc.setConnectionState('failed');
      expect(named('reconnecting')).toEqual([{ attempt: 1 }]);
      await vi.advanceTimersByTimeAsync(2000);
      pc.setConnectionState('failed');
      expect(named('reconnecting')).toEqual([{ attempt: 1 }, { attempt: 2 }]);
    });

    it('keeps the host candidates that arrive while the ICE servers are still being fetched', async () => {
      let release: (servers: RTCIceServer[]) => void = () => undefined;
      h.deps.ice = { get: () => new Promise((resolve) => (release = resolve)) };
      make(h);
      h.signaling.deliver({ type: 'offer', fromId: HOST, sdp: 'offer' });
      h.signaling.deliver({ type: 'ice_candidate', fromId: HOST, candidate: { candidate: 'early' } });
      h.signaling.deliver({ type: 'ice_candidate', fromId: '999999999', candidate: { candidate: 'intruder' } });
      release([]);
      await vi.advanceTimersByTimeAsync(0);
      const pc = h.connections[0]!;
      expect(pc.remoteDescription).toEqual({ type: 'offer', sdp: 'offer' });
      expect(pc.candidates).toEqual([{ candidate: 'early' }]);
    });

    it('replaces the connection on a second offer and drops candidates from anyone but the peer', async () => {
      const { pc } = await answeredViewer(h);
      h.signaling.deliver({ type: 'ice_candidate', fromId: '999999999', candidate: { candidate: 'x' } });
      h.signaling.deliver({ type: 'ice_candidate', fromId: HOST, candidate: { candidate: 'y' } });
      await settle();
      expect(pc.candidates).toEqual([{ candidate: 'y' }]);
      h.signaling.deliver({ type: 'offer', fromId: HOST, sdp: 'second' });
      await vi.advanceTimersByTimeAsync(0);
      expect(pc.closed).toBe(true);
      expect(h.connections).toHaveLength(2);
    });
  });

  it('routes signaling to the native core in native host mode', async () => {
    h = engineHarness('desktop');
    h.storage.set('kvn.nativeHost', '1');
    make(h);
    h.signaling.deliver({ type: 'offer', fromId: HOST, sdp: 'x' });
    h.signaling.deliver({ type: 'ice_candidate', fromId: HOST, candidate: {} });
    await settle();
    expect(h.platform.record.invoked).toEqual([
      { command: 'signaling_in', args: { msg: { type: 'offer', fromId: HOST, sdp: 'x' } } },
      { command: 'signaling_in', args: { msg: { type: 'ice_candidate', fromId: HOST, candidate: {} } } },
    ]);
    expect(h.connections).toHaveLength(0);
  });

  describe('input', () => {
    it('sends pointer events as binary and keys as JSON on an open channel', async () => {
      const { engine, pc } = await answeredViewer(h);
      const channel = pc.remoteChannel('input');
      channel.open();
      engine.sendInput({ eventType: 'mousemove', nx: 0.5, ny: 0.25, x: 960, y: 270, button: 0 });
      engine.sendInput({ eventType: 'keydown', key: 'a', code: 'KeyA' });
      expect(channel.sent[0]).toBeInstanceOf(Uint8Array);
      expect((channel.sent[0] as Uint8Array).length).toBe(9);
      expect(channel.sent[1]).toBe(JSON.stringify({ eventType: 'keydown', key: 'a', code: 'KeyA' }));
    });

    it('relays a wheel over signaling when no channel is open', async () => {
      const { engine } = await answeredViewer(h);
      engine.sendInput({ eventType: 'wheel', deltaX: 0, deltaY: 120 });
      expect(h.signaling.ofType('input_event')).toEqual([{ type: 'input_event', targetId: HOST, eventType: 'wheel', deltaX: 0, deltaY: 120 }]);
    });
  });

  describe('files', () => {
    async function openViewerChannel() {
      const made = await answeredViewer(h);
      const channel = made.pc.remoteChannel('input');
      channel.open();
      return { ...made, channel };
    }

    it('sends 150000 characters as 64000, 64000 and 22000 with 33, 67, 100', async () => {
      const { engine, channel, named } = await openViewerChannel();
      const id = await engine.sendFile('a.bin', 'Q'.repeat(150_000), 112_500);
      const messages = channel.sentJson();
      expect(messages[0]).toEqual({ type: 'file-start', transferId: id, fileName: 'a.bin', size: 112_500, totalChunks: 3 });
      expect(messages.slice(1).map((m) => (m['chunk'] as string).length)).toEqual([64_000, 64_000, 22_000]);
      expect(named('file-progress').map((p) => (p as { progress: number }).progress)).toEqual([33, 67, 100]);
      expect(named('file-sent')).toEqual([{ name: 'a.bin', transferId: id }]);
      expect(h.platform.record.notified).toEqual([
        { title: '파일 전송 시작', message: 'a.bin (109.9KB)' },
        { title: '전송 완료', message: 'a.bin' },
      ]);
    });

    it('carries chunks on the reliable "file" channel when the host opened one', async () => {
      const { engine, pc, channel } = await openViewerChannel();
      const fileChannel = pc.remoteChannel('file');
      fileChannel.open();
      await engine.sendFile('a.bin', 'QUFB', 3);
      expect(fileChannel.sentJson().map((m) => m['type'])).toEqual(['file-start', 'file-chunk']);
      expect(channel.sent).toEqual([]);

      const hostHarness = engineHarness();
      const host = await sharingHost(hostHarness);
      const hostFileChannel = host.pc.channels[1]!;
      hostFileChannel.open();
      for (const message of fileChannel.sent) hostFileChannel.receive(message);
      expect(host.named('file-received')).toEqual([{ name: 'a.bin', size: 3, transferId: 'transfer-1' }]);
    });

    it('fails before starting when the channel is not open', async () => {
      const { engine } = await answeredViewer(h);
      await expect(engine.sendFile('a', 'QQ', 1)).rejects.toThrow('DataChannel not open');
    });

    it('reports a transfer cut short by a closed channel as failed, without "file-sent"', async () => {
      const { engine, channel, named } = await openViewerChannel();
      channel.afterSend = (c) => {
        if (c.sent.length === 2) c.close();
      };
      await expect(engine.sendFile('big.bin', 'Q'.repeat(200_000), 150_000)).rejects.toBeInstanceOf(TransferCutError);
      expect(named('file-sent')).toEqual([]);
    });

    it('pauses above 1 MiB buffered until the channel drains below 512 KiB', async () => {
      const { engine, channel } = await openViewerChannel();
      channel.afterSend = (c) => {
        c.bufferedAmount = 2_000_000;
      };
      const sending = engine.sendFile('a.bin', 'Q'.repeat(130_000), 97_500);
      await vi.advanceTimersByTimeAsync(500);
      expect(channel.sentJson().filter((m) => m['type'] === 'file-chunk')).toHaveLength(1);
      channel.afterSend = null;
      channel.bufferedAmount = 524_287;
      await vi.advanceTimersByTimeAsync(50);
      await sending;
      expect(channel.sentJson().filter((m) => m['type'] === 'file-chunk')).toHaveLength(3);
    });

    it('round-trips an empty file and a file with a repeated chunk', async () => {
      const sender = await openViewerChannel();
      const empty = await sender.engine.sendFile('empty.txt', '', 0);
      const hostHarness = engineHarness();
      const host = await sharingHost(hostHarness);
      for (const message of sender.channel.sent) host.channel.receive(message);
      host.channel.receive(JSON.stringify({ type: 'file-start', transferId: 'd', fileName: 'two.bin', size: 3, totalChunks: 2 }));
      host.channel.receive(JSON.stringify({ type: 'file-chunk', transferId: 'd', index: 0, chunk: 'AA', total: 2 }));
      host.channel.receive(JSON.stringify({ type: 'file-chunk', transferId: 'd', index: 0, chunk: 'AA', total: 2 }));
      expect(host.named('file-received')).toEqual([{ name: 'empty.txt', size: 0, transferId: empty }]);
      host.channel.receive(JSON.stringify({ type: 'file-chunk', transferId: 'd', index: 1, chunk: 'Bw==', total: 2 }));
      expect(host.named('file-received')).toHaveLength(2);
      expect(hostHarness.downloads).toEqual([
        { name: 'empty.txt', dataUrl: 'data:application/octet-stream;base64,' },
        { name: 'two.bin', dataUrl: 'data:application/octet-stream;base64,AABw==' },
      ]);
    });
  });

  describe('clipboard watch', () => {
    it.each([
      [99_999, 1],
      [100_000, 0],
    ])('a clipboard text of %i characters goes out %i times', async (length, times) => {
      const { channel, named } = await sharingHost(h);
      h.platform.record.clipboardText = 'c'.repeat(length);
      await vi.advanceTimersByTimeAsync(1500);
      await vi.advanceTimersByTimeAsync(1500);
      expect(channel.sentJson().filter((m) => m['type'] === 'clipboard-text')).toHaveLength(times);
      expect(named('clipboard-sent')).toEqual(times ? [{ text: 'c'.repeat(30) }] : []);
    });

    it('does not send back text it just received', async () => {
      const { channel, named } = await sharingHost(h);
      channel.receive(JSON.stringify({ type: 'clipboard-text', text: 'from peer' }));
      h.platform.record.clipboardText = 'from peer';
      await vi.advanceTimersByTimeAsync(1500);
      expect(h.platform.record.written).toEqual(['from peer']);
      expect(named('clipboard-text')).toEqual([{ type: 'clipboard-text', text: 'from peer' }]);
      expect(channel.sentJson().filter((m) => m['type'] === 'clipboard-text')).toEqual([]);
    });

    it('sends a keepalive every 5 seconds', async () => {
      const { channel } = await sharingHost(h);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(channel.sent.filter((d) => d === '{"type":"ping"}')).toHaveLength(2);
    });
  });

  describe('statistics and quality', () => {
    it('emits a summary every 2 seconds while connected', async () => {
      const { pc, named } = await sharingHost(h);
      pc.statsEntries = [{ type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.004 }];
      pc.setConnectionState('connected');
      await vi.advanceTimersByTimeAsync(4000);
      expect(named('stats')).toEqual([
        { latencyMs: 4, fps: 0, bandwidthMbps: 0, decodeMs: 0, jitterMs: 0 },
        { latencyMs: 4, fps: 0, bandwidthMbps: 0, decodeMs: 0, jitterMs: 0 },
      ]);
      pc.setConnectionState('disconnected');
      await vi.advanceTimersByTimeAsync(4000);
      expect(named('stats')).toHaveLength(2);
    });

    it.each<[string | undefined, 'high' | 'auto', Record<string, unknown>]>([
      ['5', 'high', { maxBitrate: 5_000_000, maxFramerate: 60 }],
      [undefined, 'auto', {}],
    ])('with cap %s, "%s" sets the sender to %o', async (cap, quality, expected) => {
      const { engine, pc, named } = await sharingHost(h);
      if (cap !== undefined) h.storage.set('kvn.maxBandwidthMbps', cap);
      await engine.setQuality(quality);
      expect(pc.senders[0]!.params.encodings[0]).toEqual({ ...expected, priority: 'high', networkPriority: 'high' });
      expect(named('quality-changed')).toEqual([{ quality }]);
    });
  });

  it('tears everything down on disconnect', async () => {
    const { engine, pc, channel, named } = await sharingHost(h);
    engine.disconnect();
    expect(pc.closed).toBe(true);
    expect((channel as FakeChannel).readyState).toBe('closed');
    expect(engine.state).toBe('idle');
    expect(engine.peerId).toBeNull();
    expect(engine.role).toBeNull();
    expect(engine.dcState).toBe('none');
    expect(named('cleanup')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(channel.sent.filter((d) => d === '{"type":"ping"}')).toHaveLength(0);
  });
});
