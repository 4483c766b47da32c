import { describe, expect, it } from 'vitest';
import { applyQualityToEncoding, parseBandwidthCap, summarizeStats, zeroCounters, type EncodingLimits, type Quality } from './stats';

const pair = (rtt: number, state = 'succeeded') => ({ type: 'candidate-pair', state, currentRoundTripTime: rtt });
const inbound = (fields: Record<string, number>) => ({ type: 'inbound-rtp', kind: 'video', ...fields });

describe('statistics tick', () => {
  it('reports the deltas against the previous tick', () => {
    const first = summarizeStats(
      [pair(0.0124), inbound({ framesPerSecond: 30, bytesReceived: 500_000, totalDecodeTime: 0.2, framesDecoded: 100, jitterBufferDelay: 3, jitterBufferEmittedCount: 100 })],
      zeroCounters(),
    );
    const second = summarizeStats(
      [pair(0.0124), inbound({ framesPerSecond: 60, bytesReceived: 1_500_000, totalDecodeTime: 0.5, framesDecoded: 160, jitterBufferDelay: 4.2, jitterBufferEmittedCount: 160 })],
      first.counters,
    );
    expect(second.summary).toEqual({ latencyMs: 12, fps: 60, bandwidthMbps: 4, decodeMs: 5, jitterMs: 20 });
  });

  it('reports decode and jitter 0 when no frame was decoded since the last tick', () => {
    const previous = { ...zeroCounters(), framesDecoded: 50, totalDecodeTime: 1, jitterBufferEmittedCount: 50, jitterBufferDelay: 1 };
    const { summary } = summarizeStats([inbound({ framesDecoded: 50, totalDecodeTime: 1, jitterBufferEmittedCount: 50, jitterBufferDelay: 1 })], previous);
    expect(summary.decodeMs).toBe(0);
    expect(summary.jitterMs).toBe(0);
  });

  it('takes the last succeeded pair and ignores pairs in other states and audio', () => {
    const { summary } = summarizeStats(
      [pair(0.01), pair(0.5, 'in-progress'), pair(0.031), { type: 'inbound-rtp', kind: 'audio', framesPerSecond: 99 }],
      zeroCounters(),
    );
    expect(summary.latencyMs).toBe(31);
    expect(summary.fps).toBe(0);
  });
});

describe('quality presets', () => {
  it.each<[string, string | null, Quality, EncodingLimits]>([
    ['cap 3: high', '3', 'high', { maxBitrate: 3_000_000, maxFramerate: 60 }],
    ['cap 3: low keeps its own', '3', 'low', { maxBitrate: 500_000, maxFramerate: 15 }],
    ['cap 3: auto takes the cap, no frame limit', '3', 'auto', { maxBitrate: 3_000_000 }],
    ['cap 5: high', '5', 'high', { maxBitrate: 5_000_000, maxFramerate: 60 }],
    ['no cap: medium', null, 'medium', { maxBitrate: 2_000_000, maxFramerate: 30 }],
    ['no cap: auto lifts both', null, 'auto', {}],
    ['unreadable cap counts as none', 'fast', 'high', { maxBitrate: 8_000_000, maxFramerate: 60 }],
  ])('%s', (_name, capText, quality, expected) => {
    const encoding: EncodingLimits = { maxBitrate: 15_000_000, maxFramerate: 60 };
    applyQualityToEncoding(encoding, quality, parseBandwidthCap(capText));
    expect(encoding).toEqual(expected);
  });
});
