import { useEffect, useMemo, useRef } from 'react';
import type { StoreApi } from 'zustand/vanilla';
import { deployment } from '../deployment';
import { stripWhitespace } from '../lib/ids';
import { clientStore, clientStoreReady, registrationPassword, type ClientState } from '../store/clientStore';
import type { ChatAttachment } from '../store/types';
import { resolveServerUrl, type PageLocation } from './serverUrl';
import { SignalingClient } from './signalingClient';
import type {
  ChatOutMessage,
  ConnectRequestMessage,
  ConnectResponseMessage,
  DisconnectMessage,
  SignalingHandler,
  SignalingMessage,
} from './types';

export interface SignalingOperations {
  send(message: SignalingMessage): void;
  requestConnection(toId: string, password: string): void;
  respondToConnection(sessionId: string, accepted: boolean): void;
  sendChatMessage(targetId: string, text: string, attachment?: ChatAttachment): void;
  disconnectSession(sessionId: string): void;
  readonly isConnected: boolean;
}

export function signalingOperations(client: SignalingClient, store: StoreApi<ClientState>): SignalingOperations {
  return {
    send: (message) => client.send(message),
    requestConnection: (toId, password) => {
      const request: ConnectRequestMessage = {
        type: 'connect_request',
        fromId: stripWhitespace(store.getState().myId),
        toId: stripWhitespace(toId),
        password,
      };
      client.send(request);
    },
    respondToConnection: (sessionId, accepted) => {
      const response: ConnectResponseMessage = { type: 'connect_response', sessionId, accepted };
      client.send(response);
    },
    sendChatMessage: (targetId, text, attachment) => {
      const chat: ChatOutMessage = { type: 'chat_message', targetId, text, timestamp: new Date().toISOString() };
      if (attachment) chat.attachment = attachment; // no attachment: no key on the wire
      client.send(chat);
    },
    disconnectSession: (sessionId) => {
      const message: DisconnectMessage = { type: 'disconnect', sessionId };
      client.send(message);
    },
    get isConnected() {
      return client.isConnected;
    },
  };
}

export interface SignalingFacadeOptions {
  client: SignalingClient;
  store: StoreApi<ClientState>;
  /** resolves once the store knows the device password */
  ready?: Promise<void>;
  defaultUrl?: string;
  location?: PageLocation | undefined;
}

/**
 * What a screen holds to use the one signaling client. It keeps the client connected and registered with
 * the store's ID and registration password (reconnecting to another server when the user sets one), and
 * calls the handler most recently given to it. Releasing it never closes the connection.
 */
export class SignalingFacade {
  readonly operations: SignalingOperations;
  private handler: SignalingHandler | null = null;
  private released = false;
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly options: SignalingFacadeOptions) {
    this.operations = signalingOperations(options.client, options.store);
    this.cleanups.push(options.client.subscribe((message) => this.handler?.(message)));
    const start = () => {
      if (this.released) return;
      this.applyServer(options.store.getState().settings.signalingServer);
      this.connect(options.store.getState());
      this.cleanups.push(
        options.store.subscribe((state, previous) => {
          if (state.settings.signalingServer !== previous.settings.signalingServer) this.applyServer(state.settings.signalingServer);
          if (state.myId !== previous.myId || registrationPassword(state) !== registrationPassword(previous)) this.connect(state);
        }),
      );
    };
    if (options.ready) void options.ready.then(start, start);
    else start();
  }

  setHandler(handler: SignalingHandler | null): void {
    this.handler = handler;
  }

  release(): void {
    this.released = true;
    this.handler = null;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  private connect(state: ClientState): void {
    this.options.client.connect(stripWhitespace(state.myId), registrationPassword(state));
  }

  private applyServer(setting: string): void {
    const url = resolveServerUrl(this.options.defaultUrl ?? deployment.signalingUrl, this.options.location, setting);
    this.options.client.setServerUrl(url);
  }
}

const pageLocation: PageLocation | undefined = globalThis.location
  ? { protocol: globalThis.location.protocol, hostname: globalThis.location.hostname, host: globalThis.location.host }
  : undefined;

// The URL is fixed at load from the built-in rule; a user-set server replaces it when the first facade starts.
export const signalingClient = new SignalingClient({
  url: resolveServerUrl(deployment.signalingUrl, pageLocation, undefined),
});

export function createSignalingFacade(): SignalingFacade {
  return new SignalingFacade({ client: signalingClient, store: clientStore, ready: clientStoreReady, location: pageLocation });
}

/** React adapter: one facade for the component's lifetime; the latest handler passed is the one called. */
export function useSignaling(handler?: SignalingHandler): SignalingOperations {
  const handlerRef = useRef(handler);
  useEffect(() => {
    handlerRef.current = handler;
  });
  useEffect(() => {
    const facade = createSignalingFacade();
    facade.setHandler((message) => handlerRef.current?.(message));
    return () => facade.release();
  }, []);
  return useMemo(() => signalingOperations(signalingClient, clientStore), []);
}
