import { describe, expect, it, vi } from 'vitest';
import { IceServerSupply } from './iceServers';

const HOUR_MS = 3_600_000;

function supply(bodies: (unknown | Error | number)[]) {
  let now = 1_000_000;
  const fetchFn = vi.fn(async () => {
    const next = bodies.shift();
    if (next instanceof Error) throw next;
    if (typeof next === 'number') return new Response('', { status: next });
    return new Response(JSON.stringify(next), { status: 200 });
  });
  const ice = new IceServerSupply({
    turnCredentialUrl: 'http://10.99.0.1:8787/api/turn-credential',
    stunUrls: ['stun:10.99.0.1:3478', 'stun:stun.example:3478'],
    fetchFn: fetchFn as unknown as typeof fetch,
    now: () => now,
  });
  return { ice, fetchFn, advance: (ms: number) => (now += ms) };
}

const turn = [{ urls: 'turn:10.99.0.1:3478', username: 'u', credential: 'c' }, { urls: 'stun:10.99.0.1:3478' }];

describe('ICE server supply', () => {
  it('reuses a ttl 86400 answer for 23 hours less 60 seconds', async () => {
    const { ice, fetchFn, advance } = supply([{ iceServers: turn, ttl: 86400 }, { iceServers: turn, ttl: 86400 }]);
    expect(await ice.get()).toEqual(turn);
    advance(23 * HOUR_MS - 60_000 - 1);
    await ice.get();
    expect(fetchFn).toHaveBeenCalledTimes(1);
    advance(1);
    await ice.get();
    expect(fetchFn).toHaveBeenCalledTimes(2);
    expect(fetchFn.mock.calls[0]).toEqual(['http://10.99.0.1:8787/api/turn-credential', expect.objectContaining({ cache: 'no-store' })]);
  });

  it('fetches again for the next connection when ttl 3000 leaves only 60 seconds', async () => {
    const { ice, fetchFn } = supply([{ iceServers: turn, ttl: 3000 }, { iceServers: turn, ttl: 3000 }]);
    await ice.get();
    await ice.get();
    expect(fetchFn).toHaveBeenCalledTimes(2);
  });

  it('takes a missing or zero ttl as a day', async () => {
    const { ice, fetchFn, advance } = supply([{ iceServers: turn, ttl: 0 }]);
    await ice.get();
    advance(22 * HOUR_MS);
    await ice.get();
    expect(fetchFn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a failed request', new Error('connection refused')],
    ['an error status', 503],
    ['a body without a list', { iceServers: 'none' }],
  ])('falls back to the static STUN list on %s and does not cache it', async (_name, body) => {
    const { ice, fetchFn } = supply([body, { iceServers: turn }]);
    expect(await ice.get()).toEqual([{ urls: 'stun:10.99.0.1:3478' }, { urls: 'stun:stun.example:3478' }]);
    expect(await ice.get()).toEqual(turn);
    expect(fetchFn).toHaveBeenCalledTimes(2);
  });
});
