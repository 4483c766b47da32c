// Video codec preference of the host: VP9, then H.264, then VP8, then the rest (red, ulpfec, rtx...)
// in the order the browser lists them.

export interface CodecLike {
  mimeType: string;
}

export function codecRank(mimeType: string): number {
  const upper = mimeType.toUpperCase();
  if (upper.endsWith('/VP9')) return 3;
  if (upper.endsWith('/H264')) return 2;
  if (upper.endsWith('/VP8')) return 1;
  return 0;
}

/** Stable: codecs of equal rank keep their order in the capability list. */
export function orderCodecs<T extends CodecLike>(codecs: readonly T[]): T[] {
  return codecs
    .map((codec, index) => ({ codec, index, rank: codecRank(codec.mimeType) }))
    .sort((a, b) => b.rank - a.rank || a.index - b.index)
    .map((entry) => entry.codec);
}
