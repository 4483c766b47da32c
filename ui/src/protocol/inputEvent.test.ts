import { describe, expect, it } from 'vitest';
import { decodeBinary, encodeBinary, type InputEvent } from './inputEvent';

function bytes(...values: number[]): Uint8Array {
  return Uint8Array.from(values);
}

function floats(type: number, a: number, b: number, extra: number[] = []): Uint8Array {
  const out = new Uint8Array(9 + extra.length);
  const view = new DataView(out.buffer);
  view.setUint8(0, type);
  view.setFloat32(1, a, true);
  view.setFloat32(5, b, true);
  out.set(extra, 9);
  return out;
}

describe('binary input records', () => {
  it('encodes a move at (0.5, 0.25) as 9 little-endian bytes', () => {
    const encoded = encodeBinary({ eventType: 'mousemove', nx: 0.5, ny: 0.25, x: 960, y: 270, button: 0 });
    expect(Array.from(encoded ?? [])).toEqual([1, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3e]);
    expect(decodeBinary(encoded!)).toEqual({ eventType: 'mousemove', nx: 0.5, ny: 0.25, button: 0 });
  });

  it.each<[string, InputEvent, number[]]>([
    ['button 258 travels as 2', { eventType: 'mousedown', nx: 0, ny: 1, button: 258 }, [2, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 2]],
    ['mouseup carries only the button', { eventType: 'mouseup', nx: 0.3, ny: 0.3, button: 2 }, [3, 2]],
    ['missing fields encode as 0', { eventType: 'wheel' }, [4, 0, 0, 0, 0, 0, 0, 0, 0]],
  ])('%s', (_name, event, expected) => {
    expect(Array.from(encodeBinary(event) ?? [])).toEqual(expected);
  });

  it.each<InputEvent>([
    { eventType: 'keydown', key: 'a', code: 'KeyA' },
    { eventType: 'keyup', key: 'Enter', code: 'Enter' },
  ])('has no binary form for $eventType', (event) => {
    expect(encodeBinary(event)).toBeNull();
  });

  it.each<[string, Uint8Array, InputEvent | null]>([
    ['an empty buffer is dropped', bytes(), null],
    ['a 1-byte type 3 record is dropped', bytes(3), null],
    ['an 8-byte move is dropped', floats(1, 0.5, 0.5).subarray(0, 8), null],
    ['a 9-byte down is dropped', floats(2, 0.5, 0.5), null],
    ['an unknown type byte is dropped', bytes(9, 0, 0, 0, 0, 0, 0, 0, 0, 0), null],
    ['an 11-byte down decodes from its first 10 bytes', floats(2, 0.25, 0.75, [1, 0xff]), { eventType: 'mousedown', nx: 0.25, ny: 0.75, button: 1 }],
    ['a 2-byte up decodes', bytes(3, 4), { eventType: 'mouseup', button: 4 }],
    ['a wheel decodes its deltas', floats(4, -120, 53), { eventType: 'wheel', deltaX: -120, deltaY: 53 }],
  ])('%s', (_name, record, expected) => {
    expect(decodeBinary(record)).toEqual(expected);
  });

  it('decodes a view into a larger buffer at its own offset', () => {
    const backing = new Uint8Array(20);
    backing.set(floats(1, 1, 0), 5);
    expect(decodeBinary(backing.subarray(5, 14))).toEqual({ eventType: 'mousemove', nx: 1, ny: 0, button: 0 });
  });
});
