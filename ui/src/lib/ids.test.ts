import { describe, expect, it } from 'vitest';
import { displayId, formatIdInput, generateDeviceId, generatePassword, isCompleteId, PASSWORD_ALPHABET, stripWhitespace } from './ids';

/** Hands out the given bytes in order, cycling. */
function scriptedBytes(bytes: number[]) {
  let next = 0;
  return (count: number) => Uint8Array.from({ length: count }, () => bytes[next++ % bytes.length] ?? 0);
}

describe('remote ID field formatting', () => {
  it.each([
    ['12a-345 6789 0', '123 456 789'],
    ['12345', '123 45'],
    ['123', '123'],
    ['1234', '123 4'],
    ['', ''],
    ['abc', ''],
    ['0001112223334', '000 111 222'],
    ['１２３', ''], // full-width digits are not decimal digits of the ID
  ])('%j becomes %j', (typed, shown) => {
    expect(formatIdInput(typed)).toBe(shown);
  });

  it.each([
    ['123 456 789', true],
    ['123456789', true],
    ['123 456 78', false],
    ['', false],
  ])('%j is complete: %s', (text, complete) => {
    expect(isCompleteId(text)).toBe(complete);
  });

  it('groups nine-character IDs for display and leaves others alone', () => {
    expect(displayId('012345678')).toBe('012 345 678');
    expect(displayId('12345')).toBe('12345');
    expect(stripWhitespace(' 012 345\t678 ')).toBe('012345678');
  });
});

describe('identity generation', () => {
  it('writes nine digits in three groups and keeps a leading zero', () => {
    const id = generateDeviceId(scriptedBytes([0, 11, 22, 33, 44, 55, 66, 77, 88]));
    expect(id).toBe('012 345 678');
  });

  it('skips bytes from 250 up so every digit is equally likely', () => {
    const id = generateDeviceId(scriptedBytes([250, 255, 1, 252, 2, 3, 4, 5, 6, 7, 8, 9]));
    expect(stripWhitespace(id)).toBe('123456789');
  });

  it('draws passwords from the unambiguous alphabet only', () => {
    for (let i = 0; i < 200; i++) {
      const password = generatePassword();
      expect(password).toMatch(/^[a-km-np-z2-9]{8}$/);
      expect(password).not.toMatch(/[lo01]/);
    }
    expect(generatePassword(scriptedBytes([0, 31, 32, 63, 255, 11, 12, 13]))).toBe('a9a99mnp');
    expect(PASSWORD_ALPHABET).toHaveLength(32);
  });

  it('gives random device IDs of the right shape', () => {
    for (let i = 0; i < 50; i++) expect(generateDeviceId()).toMatch(/^\d{3} \d{3} \d{3}$/);
  });
});
