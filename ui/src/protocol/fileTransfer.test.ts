import { describe, expect, it } from 'vitest';
import { FileReceiver, MAX_OPEN_RECEIVES, bytesToBase64, chunkAt, chunkCount, clipboardTextSendable, sizeText } from './fileTransfer';

describe('file chunking', () => {
  it('cuts 150000 characters into 64000, 64000 and 22000', () => {
    const text = 'A'.repeat(150_000);
    expect(chunkCount(text.length)).toBe(3);
    expect([0, 1, 2].map((i) => chunkAt(text, i).length)).toEqual([64_000, 64_000, 22_000]);
  });

  it('sends an empty file as one empty chunk', () => {
    expect(chunkCount(0)).toBe(1);
    expect(chunkAt('', 0)).toBe('');
  });

  it.each([
    [0, '0B'],
    [1023, '1023B'],
    [1024, '1.0KB'],
    [1536, '1.5KB'],
    [1_048_575, '1024.0KB'],
    [1_048_576, '1.0MB'],
    [5 * 1_048_576 + 104_858, '5.1MB'],
  ])('size text of %i bytes is %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('encodes bytes to base64 across its internal steps', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});

describe('clipboard text limit', () => {
  it.each([
    [99_999, true],
    [100_000, false],
  ])('a text of %i characters is sendable: %s', (length, sendable) => {
    expect(clipboardTextSendable('x'.repeat(length), '')).toBe(sendable);
  });

  it('does not send empty or repeated text', () => {
    expect(clipboardTextSendable('', 'a')).toBe(false);
    expect(clipboardTextSendable('same', 'same')).toBe(false);
  });
});

describe('FileReceiver', () => {
  it('joins chunks in index order whatever order they arrive in', () => {
    const receiver = new FileReceiver();
    receiver.start('t', 'a.bin', 6, 3);
    expect(receiver.chunk('t', 2, 'CC')).toEqual({ kind: 'progress', name: 'a.bin', progress: 33 });
    expect(receiver.chunk('t', 0, 'AA')).toEqual({ kind: 'progress', name: 'a.bin', progress: 67 });
    expect(receiver.chunk('t', 1, 'BB')).toEqual({ kind: 'complete', name: 'a.bin', size: 6, progress: 100, data: 'AABBCC' });
    expect(receiver.openCount).toBe(0);
  });

  it('counts a chunk delivered twice once', () => {
    const receiver = new FileReceiver();
    receiver.start('t', 'a.bin', 6, 2);
    receiver.chunk('t', 0, 'AA');
    expect(receiver.chunk('t', 0, 'AA')).toEqual({ kind: 'progress', name: 'a.bin', progress: 50 });
    expect(receiver.chunk('t', 1, 'BB').kind).toBe('complete');
  });

  it.each([
    ['an unknown transfer', 'other', 0],
    ['an index past the end', 't', 2],
    ['a negative index', 't', -1],
    ['a fractional index', 't', 0.5],
  ])('ignores %s', (_name, id, index) => {
    const receiver = new FileReceiver();
    receiver.start('t', 'a.bin', 6, 2);
    expect(receiver.chunk(id, index, 'AA')).toEqual({ kind: 'ignored' });
  });

  it('completes a zero-chunk announcement with one empty chunk', () => {
    const receiver = new FileReceiver();
    receiver.start('t', 'empty.txt', 0, 0);
    expect(receiver.chunk('t', 0, '')).toEqual({ kind: 'complete', name: 'empty.txt', size: 0, progress: 100, data: '' });
  });

  it('keeps at most a bounded number of open transfers, dropping the oldest', () => {
    const receiver = new FileReceiver();
    for (let i = 0; i <= MAX_OPEN_RECEIVES; i++) receiver.start(`t${i}`, 'f', 1, 2);
    expect(receiver.openCount).toBe(MAX_OPEN_RECEIVES);
    expect(receiver.chunk('t0', 0, 'A')).toEqual({ kind: 'ignored' });
    expect(receiver.chunk(`t${MAX_OPEN_RECEIVES}`, 0, 'A').kind).toBe('progress');
  });
});
