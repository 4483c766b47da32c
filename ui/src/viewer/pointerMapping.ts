// How the remote view turns a pointer position over the picture into the fractions and source pixels
// of an input record, and how each fit mode sizes the picture.

export type FitMode = 'contain' | 'cover' | 'fill';

export const FIT_MODE_KEY = 'kvn.fitMode';

export const FIT_MODES: Readonly<Record<FitMode, { label: string; next: FitMode }>> = {
  contain: { label: '맞춤', next: 'cover' },
  cover: { label: '채움', next: 'fill' },
  fill: { label: '늘림', next: 'contain' },
};

export function isFitMode(value: unknown): value is FitMode {
  return value === 'contain' || value === 'cover' || value === 'fill';
}

export function readFitMode(storage: Pick<Storage, 'getItem'> | null): FitMode {
  try {
    const stored = storage?.getItem(FIT_MODE_KEY);
    return isFitMode(stored) ? stored : 'contain';
  } catch {
    return 'contain';
  }
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PointerPosition {
  nx: number;
  ny: number;
  x: number;
  y: number;
}

function clamp01(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/**
 * Maps a client position to the picture element's box: fractions clamped to 0..1 (a coalesced sub-event
 * can lie outside), pixels rounded in the source size, which falls back to the box size when unknown (0).
 */
export function mapPointer(clientX: number, clientY: number, box: Box, sourceWidth: number, sourceHeight: number): PointerPosition {
  const width = sourceWidth > 0 ? sourceWidth : box.width;
  const height = sourceHeight > 0 ? sourceHeight : box.height;
  const nx = box.width > 0 ? clamp01((clientX - box.left) / box.width) : 0;
  const ny = box.height > 0 ? clamp01((clientY - box.top) / box.height) : 0;
  return { nx, ny, x: Math.round(nx * width), y: Math.round(ny * height) };
}

/**
 * The element's size in the picture area for a fit mode. "contain" never enlarges and keeps the aspect;
 * "cover" and "fill" take the whole area (cover crops inside the element, fill stretches).
 */
export function fittedSize(mode: FitMode, area: { width: number; height: number }, source: { width: number; height: number }): { width: number; height: number } {
  if (mode !== 'contain' || source.width <= 0 || source.height <= 0) return { width: area.width, height: area.height };
  // Scale from the binding side so that side lands exactly on the area's edge.
  if (area.width * source.height <= area.height * source.width) {
    const width = Math.min(source.width, area.width);
    return { width, height: (source.height * width) / source.width };
  }
  const height = Math.min(source.height, area.height);
  return { width: (source.width * height) / source.height, height };
}

/** "75:03": minutes (not wrapped at 60), a colon and two-digit seconds. */
export function elapsedText(elapsedMs: number): string {
  const totalSecs = Math.max(0, Math.floor(elapsedMs / 1000));
  return `${Math.floor(totalSecs / 60)}:${String(totalSecs % 60).padStart(2, '0')}`;
}
