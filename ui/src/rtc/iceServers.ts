// Where every new peer connection gets its ICE servers: the TURN-credential endpoint of the deployment,
// cached for the lifetime it announces, with a static STUN list when the endpoint cannot be used.

/** A cached list must stay valid at least this long to be handed to a new connection, in milliseconds. */
export const ICE_CACHE_MIN_VALIDITY_MS = 60_000;
/** Lifetime assumed when the endpoint names none, in seconds. */
export const ICE_DEFAULT_TTL_SECS = 86_400;
/** The cache ends this long before the credential does, in seconds... */
export const ICE_TTL_MARGIN_SECS = 3600;
/** ...but never sooner than this, in seconds. */
export const ICE_MIN_CACHE_SECS = 60;
/** How long one credential request may take, in milliseconds. */
export const ICE_FETCH_TIMEOUT_MS = 5000;

export interface IceServerSupplyOptions {
  turnCredentialUrl: string;
  /** STUN URLs used when the endpoint fails; not cached */
  stunUrls: readonly string[];
  fetchFn: typeof fetch;
  now: () => number;
}

export class IceServerSupply {
  private servers: RTCIceServer[] | null = null;
  private expiresAt = 0;

  constructor(private readonly options: IceServerSupplyOptions) {}

  get staticServers(): RTCIceServer[] {
    return this.options.stunUrls.map((urls) => ({ urls }));
  }

  async get(): Promise<RTCIceServer[]> {
    const { now } = this.options;
    if (this.servers && this.expiresAt - now() > ICE_CACHE_MIN_VALIDITY_MS) return this.servers;
    try {
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), ICE_FETCH_TIMEOUT_MS);
      let body: unknown;
      try {
        const response = await this.options.fetchFn(this.options.turnCredentialUrl, { cache: 'no-store', signal: controller.signal });
        if (!response.ok) throw new Error(`TURN credential request answered HTTP ${response.status}`);
        body = await response.json();
      } finally {
        clearTimeout(timer);
      }
      const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
      const list = record['iceServers'];
      if (!Array.isArray(list)) return this.staticServers;
      const ttl = typeof record['ttl'] === 'number' && record['ttl'] > 0 ? record['ttl'] : ICE_DEFAULT_TTL_SECS;
      this.servers = list as RTCIceServer[];
      this.expiresAt = now() + Math.max(ICE_MIN_CACHE_SECS, ttl - ICE_TTL_MARGIN_SECS) * 1000;
      console.info('[RTC] iceServers loaded:', list.length, 'expires', new Date(this.expiresAt).toLocaleTimeString());
      return this.servers;
    } catch (error) {
      console.warn('[RTC] iceServers fetch failed, using static fallback:', error);
      return this.staticServers;
    }
  }
}
