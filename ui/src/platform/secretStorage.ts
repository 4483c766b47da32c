import { errorText, findBridge, type KvnBridge } from './bridge';

// Where the device password lives instead of clear-text localStorage.
//  - Desktop runtime: the shell's protected storage (the per-user secret service / DPAPI).
//  - Browser runtime: AES-GCM ciphertext in IndexedDB, encrypted with a non-extractable key that is kept
//    in IndexedDB as a CryptoKey. Page scripts can use the key but never read its bytes, and nothing in
//    localStorage (which tools, exports and extensions dump as plain text) holds the password.
// Every operation rejects with a readable message when the backing store is unavailable; the client
// store then keeps the value in memory for the session.

export type SecretBackend = 'shell-secret-service' | 'browser-encrypted';

export interface SecretStorage {
  readonly backend: SecretBackend;
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
  delete(name: string): Promise<void>;
}

/** Longest secret we store, in characters; passwords are far shorter. */
export const MAX_SECRET_CHARS = 256;

function checkValue(value: string): void {
  if (value.length > MAX_SECRET_CHARS) throw new Error(`secret longer than ${MAX_SECRET_CHARS} characters`);
}

export function createShellSecretStorage(bridge: KvnBridge): SecretStorage {
  return {
    backend: 'shell-secret-service',
    async get(name) {
      const value = await bridge.invoke('plugin:secret|get', { name });
      return typeof value === 'string' ? value : null;
    },
    async set(name, value) {
      checkValue(value);
      await bridge.invoke('plugin:secret|set', { name, value });
    },
    async delete(name) {
      await bridge.invoke('plugin:secret|delete', { name });
    },
  };
}

const DB_NAME = 'kavendel-lite-secrets';
const DB_VERSION = 1;
const KEY_STORE = 'keys';
const VALUE_STORE = 'values';
const KEY_ID = 'device';

interface SealedValue {
  iv: Uint8Array<ArrayBuffer>;
  data: ArrayBuffer;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(new Error(`IndexedDB: ${req.error?.message ?? 'request failed'}`));
  });
}

function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = factory.open(DB_NAME, DB_VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(KEY_STORE)) db.createObjectStore(KEY_STORE);
      if (!db.objectStoreNames.contains(VALUE_STORE)) db.createObjectStore(VALUE_STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(new Error(`IndexedDB open failed: ${req.error?.message ?? 'unknown error'}`));
    req.onblocked = () => reject(new Error('IndexedDB open blocked by another tab'));
  });
}

export function createBrowserSecretStorage(factory: IDBFactory, subtle: SubtleCrypto): SecretStorage {
  let dbPromise: Promise<IDBDatabase> | null = null;
  let keyPromise: Promise<CryptoKey> | null = null;

  const db = (): Promise<IDBDatabase> => {
    dbPromise ??= openDatabase(factory).catch((error: unknown) => {
      dbPromise = null; // let a later call try again
      throw error;
    });
    return dbPromise;
  };

  const deviceKey = (): Promise<CryptoKey> => {
    keyPromise ??= (async () => {
      const handle = await db();
      const existing = await request(handle.transaction(KEY_STORE).objectStore(KEY_STORE).get(KEY_ID));
      if (existing instanceof CryptoKey) return existing;
      const key = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      await request(handle.transaction(KEY_STORE, 'readwrite').objectStore(KEY_STORE).put(key, KEY_ID));
      return key;
    })().catch((error: unknown) => {
      keyPromise = null;
      throw error;
    });
    return keyPromise;
  };

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  return {
    backend: 'browser-encrypted',
    async get(name) {
      const handle = await db();
      const sealed = (await request(handle.transaction(VALUE_STORE).objectStore(VALUE_STORE).get(name))) as
        | SealedValue
        | undefined;
      if (!sealed) return null;
      const key = await deviceKey();
      try {
        // The name is bound as additional data, so a ciphertext moved under another name fails to open.
        const plain = await subtle.decrypt({ name: 'AES-GCM', iv: sealed.iv, additionalData: encoder.encode(name) }, key, sealed.data);
        return decoder.decode(plain);
      } catch (error) {
        throw new Error(`stored secret "${name}" cannot be decrypted: ${errorText(error)}`);
      }
    },
    async set(name, value) {
      checkValue(value);
      const key = await deviceKey();
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const data = await subtle.encrypt({ name: 'AES-GCM', iv, additionalData: encoder.encode(name) }, key, encoder.encode(value));
      const handle = await db();
      const sealed: SealedValue = { iv, data };
      await request(handle.transaction(VALUE_STORE, 'readwrite').objectStore(VALUE_STORE).put(sealed, name));
    },
    async delete(name) {
      const handle = await db();
      await request(handle.transaction(VALUE_STORE, 'readwrite').objectStore(VALUE_STORE).delete(name));
    },
  };
}

/** A storage that is never available (no IndexedDB or no WebCrypto, e.g. a page served without TLS). */
export function unavailableSecretStorage(reason: string): SecretStorage {
  const fail = () => Promise.reject(new Error(reason));
  return { backend: 'browser-encrypted', get: fail, set: fail, delete: fail };
}

export function defaultSecretStorage(): SecretStorage {
  const bridge = findBridge();
  if (bridge) return createShellSecretStorage(bridge);
  const factory = globalThis.indexedDB as IDBFactory | undefined;
  const subtle = globalThis.crypto?.subtle as SubtleCrypto | undefined;
  if (!factory || !subtle) return unavailableSecretStorage('no IndexedDB or WebCrypto in this browser context');
  return createBrowserSecretStorage(factory, subtle);
}
