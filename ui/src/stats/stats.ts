// The 2-second statistics summary and the quality presets applied to the video this side sends.

/** How often the statistics loop samples the connection, in milliseconds. */
export const STATS_INTERVAL_MS = 2000;

export interface StatsSummary {
  latencyMs: number;
  fps: number;
  bandwidthMbps: number;
  decodeMs: number;
  jitterMs: number;
}

/** Totals kept between ticks; the deltas of one tick are taken against them. */
export interface StatsCounters {
  totalDecodeTime: number;
  framesDecoded: number;
  jitterBufferDelay: number;
  jitterBufferEmittedCount: number;
  bytesReceived: number;
}

export function zeroCounters(): StatsCounters {
  return { totalDecodeTime: 0, framesDecoded: 0, jitterBufferDelay: 0, jitterBufferEmittedCount: 0, bytesReceived: 0 };
}

type StatsEntry = Record<string, unknown>;

function numberField(entry: StatsEntry, field: string): number {
  const value = entry[field];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/**
 * One tick: reads the report's entries, returns the summary and the totals to keep for the next tick.
 * `previous` is not changed.
 */
export function summarizeStats(entries: Iterable<StatsEntry>, previous: StatsCounters): { summary: StatsSummary; counters: StatsCounters } {
  let latencyMs = 0;
  let fps = 0;
  const now: StatsCounters = zeroCounters();
  for (const entry of entries) {
    if (entry['type'] === 'candidate-pair' && entry['state'] === 'succeeded') {
      latencyMs = Math.round(numberField(entry, 'currentRoundTripTime') * 1000);
    } else if (entry['type'] === 'inbound-rtp' && entry['kind'] === 'video') {
      fps = numberField(entry, 'framesPerSecond');
      now.bytesReceived = numberField(entry, 'bytesReceived');
      now.totalDecodeTime = numberField(entry, 'totalDecodeTime');
      now.framesDecoded = numberField(entry, 'framesDecoded');
      now.jitterBufferDelay = numberField(entry, 'jitterBufferDelay');
      now.jitterBufferEmittedCount = numberField(entry, 'jitterBufferEmittedCount');
    }
  }
  const dFrames = now.framesDecoded - previous.framesDecoded;
  const dEmitted = now.jitterBufferEmittedCount - previous.jitterBufferEmittedCount;
  const dBytes = now.bytesReceived - previous.bytesReceived;
  const summary: StatsSummary = {
    latencyMs,
    fps,
    bandwidthMbps: Math.round(((dBytes * 8) / (STATS_INTERVAL_MS / 1000) / 1_000_000) * 10) / 10,
    decodeMs: dFrames > 0 ? Math.round(((now.totalDecodeTime - previous.totalDecodeTime) / dFrames) * 1000) : 0,
    jitterMs: dEmitted > 0 ? Math.round(((now.jitterBufferDelay - previous.jitterBufferDelay) / dEmitted) * 1000) : 0,
  };
  return { summary, counters: now };
}

export type Quality = 'high' | 'medium' | 'low' | 'auto';

export const QUALITY_PRESETS: Readonly<Record<Quality, { maxBitrateBps: number; maxFramerate: number }>> = {
  high: { maxBitrateBps: 8_000_000, maxFramerate: 60 },
  medium: { maxBitrateBps: 2_000_000, maxFramerate: 30 },
  low: { maxBitrateBps: 500_000, maxFramerate: 15 },
  auto: { maxBitrateBps: 0, maxFramerate: 0 },
};

export function isQuality(value: unknown): value is Quality {
  return value === 'high' || value === 'medium' || value === 'low' || value === 'auto';
}

/** The storage key holding the user's bandwidth cap in whole megabits per second. */
export const BANDWIDTH_CAP_KEY = 'kvn.maxBandwidthMbps';

/** The cap in bit/s, or null when the stored text is missing or not a number. */
export function parseBandwidthCap(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  const mbps = Number.parseInt(text, 10);
  return Number.isNaN(mbps) ? null : mbps * 1_000_000;
}

/** capped(b): b without a cap, else min(b, cap), an unset b (0) taken as the cap itself. */
export function capped(bitrateBps: number, capBps: number | null): number {
  if (capBps === null) return bitrateBps;
  return bitrateBps === 0 ? capBps : Math.min(bitrateBps, capBps);
}

export interface EncodingLimits {
  maxBitrate?: number;
  maxFramerate?: number;
}

/** Sets the first encoding's limits for a preset; "auto" lifts the frame-rate limit and keeps only the cap. */
export function applyQualityToEncoding(encoding: EncodingLimits, quality: Quality, capBps: number | null): void {
  if (quality === 'auto') {
    if (capBps !== null) encoding.maxBitrate = capBps;
    else delete encoding.maxBitrate;
    delete encoding.maxFramerate;
    return;
  }
  const preset = QUALITY_PRESETS[quality];
  encoding.maxBitrate = capped(preset.maxBitrateBps, capBps);
  encoding.maxFramerate = preset.maxFramerate;
}
