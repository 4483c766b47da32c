// File transfer on the control channel: base64 text cut into fixed chunks, a receive buffer per
// transfer, and the size text shown in notifications.

/** Characters of base64 text per "file-chunk" message. */
export const FILE_CHUNK_CHARS = 64000;
/** Above this many buffered bytes the sender pauses... */
export const FILE_PAUSE_ABOVE_BYTES = 1_048_576;
/** ...until the channel has drained below this many. */
export const FILE_RESUME_BELOW_BYTES = 524_288;
/** How often a paused sender looks at the buffer again, in milliseconds. */
export const FILE_DRAIN_POLL_MS = 50;
/** Clipboard texts of this many characters or more are not sent. */
export const CLIPBOARD_TEXT_LIMIT_CHARS = 100_000;
/**
 * Incoming transfers kept open at once; a sender that opens more has its oldest dropped, so a peer cannot
 * grow the page's memory without bound.
 */
export const MAX_OPEN_RECEIVES = 16;

/** Number of chunks for a base64 text; an empty file still travels as one empty chunk so it completes. */
export function chunkCount(base64Chars: number): number {
  return Math.max(1, Math.ceil(base64Chars / FILE_CHUNK_CHARS));
}

export function chunkAt(base64: string, index: number): string {
  return base64.slice(index * FILE_CHUNK_CHARS, (index + 1) * FILE_CHUNK_CHARS);
}

export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.round((done / total) * 100) : 100;
}

/** "512B", "1.5KB", "5.0MB": bytes below 1 KiB, KiB below 1 MiB, else MiB, one decimal, no blank. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)}KB`;
  return `${(bytes / 1_048_576).toFixed(1)}MB`;
}

export function clipboardTextSendable(text: string, last: string): boolean {
  return text !== '' && text !== last && text.length < CLIPBOARD_TEXT_LIMIT_CHARS;
}

export interface FileReceiveBuffer {
  name: string;
  size: number;
  chunks: (string | undefined)[];
  total: number;
  received: number;
}

export type ChunkResult =
  | { kind: 'ignored' }
  | { kind: 'progress'; name: string; progress: number }
  | { kind: 'complete'; name: string; size: number; progress: number; data: string };

/** Receive buffers of the open incoming transfers, keyed by transfer ID. */
export class FileReceiver {
  private readonly buffers = new Map<string, FileReceiveBuffer>();

  get openCount(): number {
    return this.buffers.size;
  }

  start(transferId: string, name: string, size: number, totalChunks: number): void {
    // A zero-chunk announcement (older senders) would never complete; it waits for one empty chunk.
    const total = Math.max(1, Math.floor(totalChunks));
    if (!this.buffers.has(transferId) && this.buffers.size >= MAX_OPEN_RECEIVES) {
      const oldest = this.buffers.keys().next().value;
      if (oldest !== undefined) this.buffers.delete(oldest);
    }
    this.buffers.set(transferId, { name, size, chunks: new Array<string | undefined>(total).fill(undefined), total, received: 0 });
  }

  chunk(transferId: string, index: number, chunk: string): ChunkResult {
    const buffer = this.buffers.get(transferId);
    if (!buffer || !Number.isInteger(index) || index < 0 || index >= buffer.total) return { kind: 'ignored' };
    // A chunk delivered twice fills its slot once; counting it again would complete a file with holes.
    if (buffer.chunks[index] === undefined) buffer.received += 1;
    buffer.chunks[index] = chunk;
    const progress = progressPercent(buffer.received, buffer.total);
    if (buffer.received < buffer.total) return { kind: 'progress', name: buffer.name, progress };
    this.buffers.delete(transferId);
    return { kind: 'complete', name: buffer.name, size: buffer.size, progress, data: buffer.chunks.join('') };
  }

  clear(): void {
    this.buffers.clear();
  }
}

export function bytesToBase64(bytes: Uint8Array): string {
  const STEP = 0x8000; // String.fromCharCode takes its arguments on the stack
  let binary = '';
  for (let i = 0; i < bytes.length; i += STEP) binary += String.fromCharCode(...bytes.subarray(i, i + STEP));
  return btoa(binary);
}
