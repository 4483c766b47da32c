// Device IDs, passwords and record ids. Every consumer that sends an ID strips whitespace first, so the
// wire always carries the nine bare digits (a leading 0 included).

export const DEVICE_ID_DIGITS = 9;
export const PASSWORD_LENGTH = 8;
// Lower-case letters without "l" and "o", digits without "0" and "1": nothing a reader can confuse.
export const PASSWORD_ALPHABET = 'abcdefghijkmnpqrstuvwxyz23456789';

export type RandomBytes = (count: number) => Uint8Array;

export const cryptoRandomBytes: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

/** Uniform digits 0..9 by rejection sampling (bytes 250..255 would bias the low digits). */
function randomDigits(count: number, random: RandomBytes): string {
  let out = '';
  while (out.length < count) {
    for (const byte of random(count * 2)) {
      if (byte < 250 && out.length < count) out += String(byte % 10);
    }
  }
  return out;
}

/** Nine uniform digits written in three groups of three: "012 345 678". */
export function generateDeviceId(random: RandomBytes = cryptoRandomBytes): string {
  return groupDigits(randomDigits(DEVICE_ID_DIGITS, random));
}

/** Eight characters of the 32-letter alphabet; 256 is a multiple of 32, so the low five bits are uniform. */
export function generatePassword(random: RandomBytes = cryptoRandomBytes): string {
  let out = '';
  for (const byte of random(PASSWORD_LENGTH)) out += PASSWORD_ALPHABET.charAt(byte & 31);
  return out;
}

export function stripWhitespace(text: string): string {
  return text.replace(/\s+/g, '');
}

/** Groups of three separated by single blanks; the last group may be shorter ("12345" -> "123 45"). */
export function groupDigits(digits: string): string {
  return digits.replace(/(.{3})(?=.)/g, '$1 ');
}

/** What the remote-ID field keeps of a typed text: digits only, at most nine, grouped by three. */
export function formatIdInput(typed: string): string {
  return groupDigits(typed.replace(/\D/g, '').slice(0, DEVICE_ID_DIGITS));
}

/** An ID for display: grouped by three when it holds exactly nine characters, otherwise unchanged. */
export function displayId(id: string): string {
  return id.length === DEVICE_ID_DIGITS ? groupDigits(id) : id;
}

export function isCompleteId(text: string): boolean {
  return stripWhitespace(text).length === DEVICE_ID_DIGITS && /^\d+$/.test(stripWhitespace(text));
}

/** A random UUID; falls back to getRandomValues where randomUUID is missing (non-secure contexts). */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = ((b[6] ?? 0) & 0x0f) | 0x40;
  b[8] = ((b[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
