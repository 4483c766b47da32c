import { describe, expect, it } from 'vitest';
import { elapsedText, FIT_MODES, fittedSize, mapPointer, readFitMode, type FitMode } from './pointerMapping';

// A 1920x1080 source; the element box depends on the fit mode in a 1000x800 area at (10, 50).
const AREA = { width: 1000, height: 800 };
const SOURCE = { width: 1920, height: 1080 };

function boxFor(mode: FitMode) {
  const size = fittedSize(mode, AREA, SOURCE);
  return { left: 10 + (AREA.width - size.width) / 2, top: 50 + (AREA.height - size.height) / 2, ...size };
}

describe('pointer mapping', () => {
  it.each<[FitMode, 'tl' | 'br' | 'outside' | 'centre', { nx: number; ny: number; x: number; y: number }]>([
    ['contain', 'tl', { nx: 0, ny: 0, x: 0, y: 0 }],
    ['contain', 'br', { nx: 1, ny: 1, x: 1920, y: 1080 }],
    ['contain', 'centre', { nx: 0.5, ny: 0.5, x: 960, y: 540 }],
    ['contain', 'outside', { nx: 0, ny: 1, x: 0, y: 1080 }],
    ['cover', 'br', { nx: 1, ny: 1, x: 1920, y: 1080 }],
    ['cover', 'outside', { nx: 0, ny: 1, x: 0, y: 1080 }],
    ['fill', 'tl', { nx: 0, ny: 0, x: 0, y: 0 }],
    ['fill', 'br', { nx: 1, ny: 1, x: 1920, y: 1080 }],
  ])('%s at %s', (mode, where, expected) => {
    const box = boxFor(mode);
    const points = {
      tl: [box.left, box.top],
      br: [box.left + box.width, box.top + box.height],
      centre: [box.left + box.width / 2, box.top + box.height / 2],
      outside: [box.left - 40, box.top + box.height + 40],
    } as const;
    const [x, y] = points[where];
    expect(mapPointer(x, y, box, SOURCE.width, SOURCE.height)).toEqual(expected);
  });

  it('uses the box size while the source size is unknown', () => {
    expect(mapPointer(150, 75, { left: 0, top: 0, width: 300, height: 150 }, 0, 0)).toEqual({ nx: 0.5, ny: 0.5, x: 150, y: 75 });
  });

  it('maps an empty box to the corner instead of dividing by zero', () => {
    expect(mapPointer(5, 5, { left: 0, top: 0, width: 0, height: 0 }, 1920, 1080)).toEqual({ nx: 0, ny: 0, x: 0, y: 0 });
  });
});

describe('fit modes', () => {
  it('shows a smaller picture at its own size in "contain" and fills the area otherwise', () => {
    const small = { width: 640, height: 480 };
    expect(fittedSize('contain', AREA, small)).toEqual(small);
    expect(fittedSize('cover', AREA, small)).toEqual(AREA);
    expect(fittedSize('fill', AREA, small)).toEqual(AREA);
    expect(fittedSize('contain', AREA, SOURCE)).toEqual({ width: 1000, height: 562.5 });
  });

  it('returns to the starting mode after three steps', () => {
    let mode: FitMode = 'contain';
    const labels: string[] = [];
    for (let i = 0; i < 3; i++) {
      mode = FIT_MODES[mode].next;
      labels.push(FIT_MODES[mode].label);
    }
    expect(labels).toEqual(['채움', '늘림', '맞춤']);
    expect(mode).toBe('contain');
  });

  it.each([
    ['cover', 'cover'],
    ['zoom', 'contain'],
    [null, 'contain'],
  ])('reads stored %s as %s', (stored, mode) => {
    expect(readFitMode({ getItem: () => stored })).toBe(mode);
  });
});

it.each([
  [0, '0:00'],
  [59_999, '0:59'],
  [(75 * 60 + 3) * 1000, '75:03'],
])('elapsed %i ms reads %s', (ms, text) => {
  expect(elapsedText(ms)).toBe(text);
});
