import { errorText, findBridge, type KvnBridge } from './bridge';

// One decision per page load: inside the desktop shell (native commands reachable) or a plain browser.
// Every wrapper below does something useful or nothing in the browser, and never throws towards its
// caller; a caller that wants to log a failure passes onError.

export type Runtime = 'desktop' | 'browser';
export type OnError = (message: string) => void;

export interface MonitorInfo {
  id: number;
  index: number;
  sourceId: string;
  name: string;
  width: number;
  height: number;
  isPrimary: boolean;
}

export interface ClipboardFile {
  name: string;
  /** base64 text */
  data: string;
  /** bytes */
  size: number;
}

export interface PlatformAdapter {
  readonly runtime: Runtime;
  readonly isDesktop: boolean;
  /** Raw command call for callers that report their own failures (the peer engine); the browser yields undefined. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Native event subscription; null in the browser runtime, where no native events exist. */
  listen(event: string, handler: (payload: unknown) => void): (() => void) | null;
  notifier: { send(title: string, message: string, onError?: OnError): Promise<void> };
  autoLaunch: { set(enabled: boolean, onError?: OnError): Promise<boolean> };
  inputSender: { send(event: unknown): void };
  monitors: {
    list(): Promise<MonitorInfo[]>;
    switch(index: number): Promise<void>;
  };
  clipboard: {
    getText(): Promise<string>;
    /** true when the text reached the clipboard */
    setText(text: string): Promise<boolean>;
    getFiles(): Promise<ClipboardFile | null>;
    receiveFile(fileName: string, data: string, onError?: OnError): Promise<void>;
  };
}

function isClipboardFile(value: unknown): value is ClipboardFile {
  if (typeof value !== 'object' || value === null) return false;
  const file = value as Partial<Record<keyof ClipboardFile, unknown>>;
  return typeof file.name === 'string' && file.name !== '' && typeof file.data === 'string';
}

export function createPlatformAdapter(bridge: KvnBridge | null, nav: Navigator | undefined): PlatformAdapter {
  const runtime: Runtime = bridge ? 'desktop' : 'browser';

  const invoke = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    if (!bridge) return undefined;
    return bridge.invoke(command, args ?? {});
  };

  const attempt = async <T>(run: () => Promise<T>, neutral: T, onError?: OnError): Promise<T> => {
    try {
      return await run();
    } catch (error) {
      onError?.(errorText(error));
      return neutral;
    }
  };

  return {
    runtime,
    isDesktop: bridge !== null,
    invoke,
    listen: (event, handler) => (bridge ? bridge.listen(event, handler) : null),
    notifier: {
      send: (title, message, onError) =>
        bridge ? attempt(async () => void (await invoke('notify', { title, message })), undefined, onError) : Promise.resolve(),
    },
    autoLaunch: {
      set: (enabled, onError) =>
        bridge
          ? attempt(
              async () => {
                const result = await invoke('set_auto_launch', { enabled });
                return typeof result === 'boolean' ? result : enabled;
              },
              enabled,
              onError,
            )
          : Promise.resolve(enabled),
    },
    inputSender: {
      send: (event) => {
        // Fire and forget: input must not wait for the native side.
        if (bridge) invoke('inject_input', { data: event }).catch(() => undefined);
      },
    },
    monitors: {
      list: () =>
        bridge
          ? attempt(async () => {
              const result = await invoke('get_monitors');
              return Array.isArray(result) ? (result as MonitorInfo[]) : [];
            }, [] as MonitorInfo[])
          : Promise.resolve([]),
      switch: (index) => (bridge ? attempt(async () => void (await invoke('switch_monitor', { target: index })), undefined) : Promise.resolve()),
    },
    clipboard: {
      getText: () =>
        attempt(async () => {
          if (bridge) {
            const text = await invoke('plugin:clipboard|read_text');
            return typeof text === 'string' ? text : '';
          }
          return (await nav?.clipboard?.readText()) ?? '';
        }, ''),
      setText: (text) =>
        attempt(async () => {
          if (bridge) await invoke('plugin:clipboard|write_text', { text });
          else if (nav?.clipboard) await nav.clipboard.writeText(text);
          else return false;
          return true;
        }, false),
      getFiles: () =>
        bridge
          ? attempt(async () => {
              const result = await invoke('clipboard_get_files');
              return isClipboardFile(result) ? result : null;
            }, null)
          : Promise.resolve(null),
      receiveFile: (fileName, data, onError) =>
        bridge ? attempt(async () => void (await invoke('clipboard_receive_file', { fileName, data })), undefined, onError) : Promise.resolve(),
    },
  };
}

/** Whether this engine can run the low-latency path: WebCodecs encode and decode plus track frame access. */
export function detectWebCodecs(scope: object = globalThis): boolean {
  return 'VideoEncoder' in scope && 'VideoDecoder' in scope && 'MediaStreamTrackProcessor' in scope;
}

// Decided once, before anything else in the page reads it.
export const platform: PlatformAdapter = createPlatformAdapter(findBridge(), globalThis.navigator);
export const webCodecsSupported = detectWebCodecs();
console.info('[platform] runtime detected:', platform.runtime);
console.info('[platform] WebCodecs supported:', webCodecsSupported);
