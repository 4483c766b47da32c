import type { SecretStorage } from '../platform/secretStorage';

/** A Storage with the browser's string semantics, and an optional failure switch. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  failWrites = false;

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new DOMException('quota exceeded', 'QuotaExceededError');
    this.items.set(key, String(value));
  }
  json(key: string): unknown {
    const text = this.getItem(key);
    return text === null ? null : JSON.parse(text);
  }
}

export class MemorySecrets implements SecretStorage {
  readonly backend = 'browser-encrypted' as const;
  readonly values = new Map<string, string>();
  available = true;

  private check(): void {
    if (!this.available) throw new Error('no secret service');
  }
  async get(name: string): Promise<string | null> {
    this.check();
    return this.values.get(name) ?? null;
  }
  async set(name: string, value: string): Promise<void> {
    this.check();
    this.values.set(name, value);
  }
  async delete(name: string): Promise<void> {
    this.check();
    this.values.delete(name);
  }
}
