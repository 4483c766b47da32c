// The remote input record and its two encodings on the control channel: JSON text for every event,
// and a compact little-endian binary record for the four pointer events.

export type InputEventType = 'mousemove' | 'mousedown' | 'mouseup' | 'wheel' | 'keydown' | 'keyup';

export interface InputEvent {
  eventType: InputEventType;
  nx?: number;
  ny?: number;
  x?: number;
  y?: number;
  button?: number;
  deltaX?: number;
  deltaY?: number;
  key?: string;
  code?: string;
}

/** Type bytes of the binary records. */
export const BINARY_TYPE = { mousemove: 1, mousedown: 2, mouseup: 3, wheel: 4 } as const;

/** Length of each binary record in bytes; a shorter buffer is dropped, a longer one is read up to this. */
export const BINARY_LENGTH_BYTES: Readonly<Record<number, number>> = { 1: 9, 2: 10, 3: 2, 4: 9 };

const INPUT_EVENT_TYPES: ReadonlySet<string> = new Set(['mousemove', 'mousedown', 'mouseup', 'wheel', 'keydown', 'keyup']);

export function isInputEventType(value: unknown): value is InputEventType {
  return typeof value === 'string' && INPUT_EVENT_TYPES.has(value);
}

function num(value: number | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The binary record of a pointer event, or null for events that travel only as JSON (the keys). */
export function encodeBinary(event: InputEvent): Uint8Array | null {
  switch (event.eventType) {
    case 'mousemove': {
      const bytes = new Uint8Array(9);
      const view = new DataView(bytes.buffer);
      view.setUint8(0, BINARY_TYPE.mousemove);
      view.setFloat32(1, num(event.nx), true);
      view.setFloat32(5, num(event.ny), true);
      return bytes;
    }
    case 'mousedown': {
      const bytes = new Uint8Array(10);
      const view = new DataView(bytes.buffer);
      view.setUint8(0, BINARY_TYPE.mousedown);
      view.setFloat32(1, num(event.nx), true);
      view.setFloat32(5, num(event.ny), true);
      view.setUint8(9, num(event.button) & 0xff);
      return bytes;
    }
    case 'mouseup': {
      const bytes = new Uint8Array(2);
      bytes[0] = BINARY_TYPE.mouseup;
      bytes[1] = num(event.button) & 0xff;
      return bytes;
    }
    case 'wheel': {
      const bytes = new Uint8Array(9);
      const view = new DataView(bytes.buffer);
      view.setUint8(0, BINARY_TYPE.wheel);
      view.setFloat32(1, num(event.deltaX), true);
      view.setFloat32(5, num(event.deltaY), true);
      return bytes;
    }
    default:
      return null;
  }
}

/** Decodes one binary record; empty, short or unknown records give null. Bytes past the record are ignored. */
export function decodeBinary(data: ArrayBuffer | ArrayBufferView): InputEvent | null {
  const view =
    data instanceof ArrayBuffer ? new DataView(data) : new DataView(data.buffer, data.byteOffset, data.byteLength);
  if (view.byteLength === 0) return null;
  const type = view.getUint8(0);
  const needed = BINARY_LENGTH_BYTES[type];
  if (needed === undefined || view.byteLength < needed) return null;
  switch (type) {
    case BINARY_TYPE.mousemove:
      return { eventType: 'mousemove', nx: view.getFloat32(1, true), ny: view.getFloat32(5, true), button: 0 };
    case BINARY_TYPE.mousedown:
      return { eventType: 'mousedown', nx: view.getFloat32(1, true), ny: view.getFloat32(5, true), button: view.getUint8(9) };
    case BINARY_TYPE.mouseup:
      return { eventType: 'mouseup', button: view.getUint8(1) };
    case BINARY_TYPE.wheel:
      return { eventType: 'wheel', deltaX: view.getFloat32(1, true), deltaY: view.getFloat32(5, true) };
    default:
      return null;
  }
}
