import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../test/memoryStorage';
import { isTrusted, readTrustedPeers, recordManualAcceptance, TRUSTED_PEERS_KEY } from './trustedPeers';

const T0 = 1_700_000_000_000;

describe('trusted peers', () => {
  it.each([
    ['4:59 after a manual acceptance', 299_000, true],
    ['exactly 5:00 after', 300_000, false],
    ['6:00 after', 360_000, false],
    ['at the same moment', 0, true],
    ['with the clock set back a minute', -60_000, false],
  ])('%s: trusted = %s', (_label, elapsed, trusted) => {
    expect(isTrusted({ '123456789': T0 }, '123456789', T0 + elapsed)).toBe(trusted);
  });

  it('never trusts a zero time or an unknown peer', () => {
    expect(isTrusted({ '123456789': 0 }, '123456789', 10)).toBe(false);
    expect(isTrusted({}, '123456789', T0)).toBe(false);
  });

  it('records a manual acceptance and drops entries older than 24 hours', () => {
    const storage = new MemoryStorage();
    storage.setItem(TRUSTED_PEERS_KEY, JSON.stringify({ old: T0 - 86_400_001, recent: T0 - 86_400_000, bogus: 'x' }));
    recordManualAcceptance(storage, '123456789', T0);
    expect(readTrustedPeers(storage)).toEqual({ recent: T0 - 86_400_000, '123456789': T0 });
  });

  it.each([['{broken'], ['[1,2]'], ['null']])('reads %j as no trusted peers', (text) => {
    const storage = new MemoryStorage();
    storage.setItem(TRUSTED_PEERS_KEY, text);
    expect(readTrustedPeers(storage)).toEqual({});
  });

  it('ignores storage failures', () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    expect(() => recordManualAcceptance(storage, '1', T0)).not.toThrow();
    expect(() => recordManualAcceptance(null, '1', T0)).not.toThrow();
  });
});
