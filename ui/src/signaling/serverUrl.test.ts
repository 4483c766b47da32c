import { describe, expect, it } from 'vitest';
import { builtInServerUrl, checkUserServerUrl, resolveServerUrl } from './serverUrl';

const DEFAULT = 'wss://signal.example.test/ws';
const loc = (href: string) => {
  const u = new URL(href);
  return { protocol: u.protocol, hostname: u.hostname, host: u.host };
};

describe('signaling server URL', () => {
  it.each([
    ['a page from the server over TLS', 'https://signal.example.test/index.html', 'wss://signal.example.test/ws'],
    ['a page from the server without TLS on another port', 'http://signal.example.test:8080/', 'ws://signal.example.test:8080/ws'],
    ['a page elsewhere', 'https://elsewhere.test/', DEFAULT],
    ['the desktop asset scheme', 'app://kavendel/index.html', DEFAULT],
  ])('uses the right URL for %s', (_label, page, expected) => {
    expect(builtInServerUrl(DEFAULT, loc(page))).toBe(expected);
  });

  it('uses the default without a window', () => {
    expect(builtInServerUrl(DEFAULT, undefined)).toBe(DEFAULT);
  });

  it.each([
    ['the default itself', DEFAULT, 'ws://signal.example.test:8080/ws'],
    ['an empty setting', '', 'ws://signal.example.test:8080/ws'],
    ['a user-chosen wss server', 'wss://mine.example.test/ws', 'wss://mine.example.test/ws'],
    ['a loopback ws server', 'ws://127.0.0.1:9000/ws', 'ws://127.0.0.1:9000/ws'],
    ['a clear-text server elsewhere', 'ws://mine.example.test/ws', 'ws://signal.example.test:8080/ws'],
    ['something that is not a URL', 'signal server', 'ws://signal.example.test:8080/ws'],
    ['an https URL', 'https://mine.example.test/ws', 'ws://signal.example.test:8080/ws'],
  ])('with %s the page connects to the expected server', (_label, setting, expected) => {
    expect(resolveServerUrl(DEFAULT, loc('http://signal.example.test:8080/'), setting)).toBe(expected);
  });

  it('explains why a setting is refused', () => {
    expect(checkUserServerUrl('ws://mine.example.test/ws')).toEqual({ ok: false, reason: 'ws: is only allowed for loopback; use wss:' });
  });
});
