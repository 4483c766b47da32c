import { describe, expect, it } from 'vitest';
import { orderCodecs } from './codecs';

describe('codec preference', () => {
  it('orders VP9, H264, VP8 first and keeps the rest in list order', () => {
    const list = ['video/H264', 'video/VP8', 'video/VP9', 'video/red', 'video/ulpfec'].map((mimeType) => ({ mimeType }));
    expect(orderCodecs(list).map((c) => c.mimeType)).toEqual(['video/VP9', 'video/H264', 'video/VP8', 'video/red', 'video/ulpfec']);
  });

  it('keeps equal ranks (several H264 profiles, rtx) in their listed order', () => {
    const list = [
      { mimeType: 'video/rtx', id: 1 },
      { mimeType: 'video/H264', id: 2 },
      { mimeType: 'video/rtx', id: 3 },
      { mimeType: 'video/H264', id: 4 },
    ];
    expect(orderCodecs(list).map((c) => c.id)).toEqual([2, 4, 1, 3]);
  });
});
