// The desktop shell injects this object into every page it loads; its presence is what makes the page
// the desktop runtime. invoke resolves with the command's JSON result and rejects with its error text.
export interface KvnBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __KVN__?: KvnBridge;
  }
}

function isBridge(value: unknown): value is KvnBridge {
  if (typeof value !== 'object' || value === null) return false;
  const candidate = value as { invoke?: unknown; listen?: unknown };
  return typeof candidate.invoke === 'function' && typeof candidate.listen === 'function';
}

export function findBridge(win: Window | undefined = globalThis.window): KvnBridge | null {
  const value = win?.__KVN__;
  return isBridge(value) ? value : null;
}

/** The text of a rejection: the shell rejects with a string, other code with Error objects. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
