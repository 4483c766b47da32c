// Which signaling endpoint the page talks to.
//  1. A server the user entered in Settings (settings.signalingServer differs from the built-in default).
//  2. A page served by the default signaling server itself: that server, reached at the page's own origin.
//  3. Otherwise the built-in default.

export interface PageLocation {
  protocol: string;
  hostname: string;
  host: string;
}

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

function hostnameOf(url: string): string | null {
  try {
    return new URL(url).hostname;
  } catch {
    return null;
  }
}

export function builtInServerUrl(defaultUrl: string, location: PageLocation | undefined): string {
  if (location && location.hostname !== '' && hostnameOf(defaultUrl) === location.hostname) {
    return `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/ws`;
  }
  return defaultUrl;
}

export type UserServerCheck = { ok: true; url: string } | { ok: false; reason: string };

/**
 * A user-entered server URL. Registration carries the unattended password, so a clear-text "ws:" URL is
 * accepted only for this machine's loopback; any other host needs "wss:".
 */
export function checkUserServerUrl(setting: string): UserServerCheck {
  let url: URL;
  try {
    url = new URL(setting.trim());
  } catch {
    return { ok: false, reason: 'not a URL' };
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return { ok: false, reason: 'the scheme must be wss: (or ws: on loopback)' };
  if (url.protocol === 'ws:' && !LOOPBACK_HOSTS.has(url.hostname)) return { ok: false, reason: 'ws: is only allowed for loopback; use wss:' };
  return { ok: true, url: url.href };
}

export function resolveServerUrl(defaultUrl: string, location: PageLocation | undefined, setting: string | undefined): string {
  const trimmed = setting?.trim() ?? '';
  if (trimmed !== '' && trimmed !== defaultUrl) {
    const check = checkUserServerUrl(trimmed);
    if (check.ok) return check.url;
    console.warn('[WS] Ignoring the signaling server setting:', check.reason);
  }
  return builtInServerUrl(defaultUrl, location);
}
