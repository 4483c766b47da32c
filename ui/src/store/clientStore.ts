import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { deployment } from '../deployment';
import { cryptoRandomBytes, generateDeviceId, generatePassword, randomUuid, type RandomBytes } from '../lib/ids';
import { errorText } from '../platform/bridge';
import { defaultSecretStorage, type SecretStorage } from '../platform/secretStorage';
import type {
  ChatAttachment,
  ChatMessage,
  ConnectionStatus,
  IncomingRequest,
  RecentPeer,
  SessionInfo,
  Settings,
} from './types';

export const STATE_KEY = 'kavendel-lite-state';
/** Name of the one protected secret: the device password, which is also the unattended-access password. */
export const DEVICE_PASSWORD_SECRET = 'kavendel-lite.device-password';
export const MAX_RECENT_PEERS = 20;
export const JUST_NOW = '방금';

export interface ClientState {
  myId: string;
  /**
   * The device password shown on the home card. It is the unattended-access password as well:
   * settings.unattendedPassword always holds the same value, so the card's promise ("entering it connects
   * without acceptance") is what registration does while unattended access is switched on.
   */
  myPassword: string;
  remoteId: string;
  connectionStatus: ConnectionStatus;
  serverConnected: boolean;
  currentSession: SessionInfo | null;
  incomingRequest: IncomingRequest | null;
  recentPeers: RecentPeer[];
  chatMessages: ChatMessage[];
  settings: Settings;

  setRemoteId(remoteId: string): void;
  setConnectionStatus(status: ConnectionStatus): void;
  setServerConnected(connected: boolean): void;
  setCurrentSession(session: SessionInfo | null): void;
  setIncomingRequest(request: IncomingRequest | null): void;
  refreshPassword(): void;
  /** The home card's in-place edit; persisted like refreshPassword. */
  setMyPassword(password: string): void;
  addChatMessage(sender: ChatMessage['sender'], text: string, attachment?: ChatAttachment): void;
  updateSettings(partial: Partial<Settings>): void;
  addRecentPeer(peer: RecentPeer): void;
  updateSessionStats(partial: Partial<SessionInfo>): void;
}

export function defaultSettings(signalingUrl: string = deployment.signalingUrl): Settings {
  return {
    language: 'ko',
    autoStart: false,
    allowUnattended: false,
    unattendedPassword: '',
    displayQuality: 'high',
    audioEnabled: false,
    clipboardSync: true,
    signalingServer: signalingUrl,
    maxBandwidthMbps: 0,
  };
}

/** The password registration carries: the unattended password while unattended access is on, else empty. */
export function registrationPassword(state: Pick<ClientState, 'settings'>): string {
  const { allowUnattended, unattendedPassword } = state.settings;
  return allowUnattended && unattendedPassword !== '' ? unattendedPassword : '';
}

type StoredRecord = Record<string, unknown>;

const QUALITIES: readonly unknown[] = ['auto', 'high', 'medium', 'low'];

/**
 * Stored values laid over the defaults key by key. Unknown keys are kept; a known key whose stored value
 * has the wrong type (a hand-edited or damaged record) keeps its default instead of reaching the code.
 */
export function mergeSettings(defaults: Settings, stored: Record<string, unknown>): Settings {
  const merged: Settings = { ...defaults };
  for (const [key, value] of Object.entries(stored)) {
    if (!(key in defaults)) merged[key] = value;
    else if (key === 'displayQuality' ? QUALITIES.includes(value) : typeof value === typeof defaults[key]) merged[key] = value;
  }
  return merged;
}

/** Reads the state key; missing, unreadable or invalid content counts as nothing stored. */
export function readStoredRecord(storage: Storage | null): StoredRecord | null {
  try {
    const text = storage?.getItem(STATE_KEY);
    if (!text) return null;
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as StoredRecord) : null;
  } catch {
    return null;
  }
}

function writeStoredRecord(storage: Storage | null, record: StoredRecord): void {
  try {
    storage?.setItem(STATE_KEY, JSON.stringify(record));
  } catch {
    // A full or blocked storage loses this save; the in-memory state stays as it is.
  }
}

function nonEmptyString(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function isRecentPeer(value: unknown): value is RecentPeer {
  if (typeof value !== 'object' || value === null) return false;
  const p = value as Record<string, unknown>;
  return typeof p['id'] === 'string' && typeof p['name'] === 'string';
}

function loadRecentPeers(value: unknown): RecentPeer[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(isRecentPeer)
    .map((p) => ({
      id: p.id,
      name: p.name,
      platform: typeof p.platform === 'string' ? p.platform : 'Unknown',
      lastSeen: typeof p.lastSeen === 'string' ? p.lastSeen : '',
      online: p.online === true,
      favorite: p.favorite === true,
    }))
    .slice(0, MAX_RECENT_PEERS);
}

export interface ClientStoreDeps {
  /** localStorage, or null where the browser refuses it */
  storage: Storage | null;
  secrets: SecretStorage;
  random?: RandomBytes;
  /** runs a save after the current update; a zero-delay timer by default */
  schedule?: (run: () => void) => void;
  defaultSignalingUrl?: string;
  log?: Pick<Console, 'info' | 'warn'>;
}

export interface ClientStoreHandle {
  store: StoreApi<ClientState>;
  /** Settles once the device password has been read from (or written to) protected storage. */
  ready: Promise<void>;
}

export function createClientStore(deps: ClientStoreDeps): ClientStoreHandle {
  const random = deps.random ?? cryptoRandomBytes;
  const schedule = deps.schedule ?? ((run: () => void) => void setTimeout(run, 0));
  const log = deps.log ?? console;
  const { storage, secrets } = deps;

  // ---- load, once, before the store exists ----
  const stored = readStoredRecord(storage);
  const storedId = nonEmptyString(stored?.['myId']);
  const storedSettingsRaw = stored?.['settings'];
  const storedSettings =
    typeof storedSettingsRaw === 'object' && storedSettingsRaw !== null && !Array.isArray(storedSettingsRaw)
      ? (storedSettingsRaw as Record<string, unknown>)
      : {};
  // Older records kept the passwords as clear text here; read them once and move them.
  const clearTextUnattended = nonEmptyString(storedSettings['unattendedPassword']);
  const clearTextPassword = clearTextUnattended ?? nonEmptyString(stored?.['myPassword']);

  const myId = storedId ?? generateDeviceId(random);
  const initialPassword = clearTextPassword ?? generatePassword(random);
  const settings: Settings = { ...mergeSettings(defaultSettings(deps.defaultSignalingUrl), storedSettings), unattendedPassword: initialPassword };

  // Bumped by every password change, so a late protected-storage read never overwrites a newer choice.
  let passwordVersion = 0;
  let savedSecret: string | null = null;
  let secretsUsable = true;
  let secretChain: Promise<void> = Promise.resolve();

  const storeSecret = (password: string): Promise<void> => {
    if (!secretsUsable || password === savedSecret) return secretChain;
    secretChain = secretChain.then(async () => {
      if (!secretsUsable || password === savedSecret) return;
      try {
        if (password === '') await secrets.delete(DEVICE_PASSWORD_SECRET);
        else await secrets.set(DEVICE_PASSWORD_SECRET, password);
        savedSecret = password;
      } catch (error) {
        secretsUnavailable(error);
      }
    });
    return secretChain;
  };

  const secretsUnavailable = (error: unknown): void => {
    if (!secretsUsable) return;
    secretsUsable = false;
    log.warn('[platform] protected storage unavailable, the device password is kept in memory for this session only:', errorText(error));
  };

  const save = (): void => {
    const state = store.getState();
    const record = readStoredRecord(storage) ?? {};
    // The passwords never reach localStorage; the record keeps its fields with empty values.
    record['myId'] = state.myId;
    record['myPassword'] = '';
    record['recentPeers'] = state.recentPeers;
    record['settings'] = { ...state.settings, unattendedPassword: '' };
    writeStoredRecord(storage, record);
    void storeSecret(state.myPassword);
  };
  const queueSave = (): void => schedule(save);

  const store = createStore<ClientState>()((set, get) => {
    const replacePassword = (password: string): void => {
      passwordVersion += 1;
      set({ myPassword: password, settings: { ...get().settings, unattendedPassword: password } });
      // The protected write is asynchronous; start it now rather than after the queued save, so a
      // window closed right after the change is less likely to lose it.
      void storeSecret(password);
      queueSave();
    };
    return {
      myId,
      myPassword: initialPassword,
      remoteId: '',
      connectionStatus: 'disconnected',
      serverConnected: false,
      currentSession: null,
      incomingRequest: null,
      recentPeers: loadRecentPeers(stored?.['recentPeers']),
      chatMessages: [],
      settings,

      setRemoteId: (remoteId) => set({ remoteId }),
      setConnectionStatus: (connectionStatus) => set({ connectionStatus }),
      setServerConnected: (serverConnected) => set({ serverConnected }),
      setCurrentSession: (currentSession) => set({ currentSession }),
      setIncomingRequest: (incomingRequest) => set({ incomingRequest }),
      refreshPassword: () => replacePassword(generatePassword(random)),
      setMyPassword: (password) => replacePassword(password),
      addChatMessage: (sender, text, attachment) => {
        const message: ChatMessage = { id: randomUuid(), sender, text, timestamp: new Date().toISOString() };
        if (attachment) message.attachment = attachment;
        set({ chatMessages: [...get().chatMessages, message] });
      },
      updateSettings: (partial) => {
        const next: Settings = { ...get().settings, ...partial };
        if (partial.unattendedPassword !== undefined && partial.unattendedPassword !== get().myPassword) {
          // One credential: editing the unattended password edits the device password too.
          passwordVersion += 1;
          set({ settings: next, myPassword: partial.unattendedPassword });
          void storeSecret(partial.unattendedPassword);
        } else {
          set({ settings: next });
        }
        queueSave();
      },
      addRecentPeer: (peer) => {
        const others = get().recentPeers.filter((p) => p.id !== peer.id);
        set({ recentPeers: [{ ...peer, lastSeen: JUST_NOW }, ...others].slice(0, MAX_RECENT_PEERS) });
        queueSave();
      },
      updateSessionStats: (partial) => {
        const current = get().currentSession;
        if (current) set({ currentSession: { ...current, ...partial } });
      },
    };
  });

  // ---- first run: write the key at once ----
  if (storedId === null) {
    writeStoredRecord(storage, { myId, myPassword: '', recentPeers: [], settings: null });
  }

  const hydrate = async (): Promise<void> => {
    if (clearTextPassword !== null || storedId === null) {
      // Moving a clear-text value (or storing a first-run password): write the secret, then blank the record.
      await storeSecret(initialPassword);
      if (clearTextPassword !== null) save();
      return;
    }
    const versionAtStart = passwordVersion;
    try {
      const value = await secrets.get(DEVICE_PASSWORD_SECRET);
      if (value !== null && value !== '') {
        savedSecret = value;
        if (passwordVersion === versionAtStart) {
          store.setState({ myPassword: value, settings: { ...store.getState().settings, unattendedPassword: value } });
        }
      }
    } catch (error) {
      secretsUnavailable(error);
      return;
    }
    // A record with an ID but nothing protected gets the password made at load stored now.
    await storeSecret(store.getState().myPassword);
  };

  return { store, ready: hydrate() };
}

function browserStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const handle = createClientStore({ storage: browserStorage(), secrets: defaultSecretStorage() });
export const clientStore: StoreApi<ClientState> = handle.store;
export const clientStoreReady: Promise<void> = handle.ready;

export function useClientStore<T>(selector: (state: ClientState) => T): T {
  return useStore(clientStore, selector);
}
