import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { randomUuid } from '../lib/ids';
import { platform, type PlatformAdapter } from '../platform/adapter';

// Short toasts at the top right, in memory only, separate from the client store.

export type NotificationType = 'success' | 'error' | 'warning' | 'info';

export interface NotificationAction {
  label: string;
  onClick(): void;
}

export interface NotificationRecord {
  id: string;
  type: NotificationType;
  title: string;
  message?: string;
  /** milliseconds; 0 or less keeps the toast until it is closed */
  duration: number;
  /** epoch milliseconds */
  createdAt: number;
  action?: NotificationAction;
  secondaryAction?: NotificationAction;
}

export type NotificationInput = Omit<NotificationRecord, 'id' | 'createdAt' | 'duration'> & { duration?: number };

export const DEFAULT_TOAST_DURATION_MS = 5000;
/** Oldest toasts go first once this many are shown, so a burst cannot fill the window. */
export const MAX_TOASTS = 20;

export interface NotificationState {
  notifications: NotificationRecord[];
  addNotification(input: NotificationInput): string;
  removeNotification(id: string): void;
  clearAll(): void;
}

export function createNotificationStore(now: () => number = Date.now) {
  return createStore<NotificationState>()((set, get) => ({
    notifications: [],
    addNotification: (input) => {
      const record: NotificationRecord = {
        ...input,
        id: randomUuid(),
        createdAt: now(),
        duration: input.duration ?? DEFAULT_TOAST_DURATION_MS,
      };
      set({ notifications: [...get().notifications, record].slice(-MAX_TOASTS) });
      if (record.duration > 0) setTimeout(() => get().removeNotification(record.id), record.duration);
      return record.id;
    },
    removeNotification: (id) => {
      const remaining = get().notifications.filter((n) => n.id !== id);
      if (remaining.length !== get().notifications.length) set({ notifications: remaining });
    },
    clearAll: () => set({ notifications: [] }),
  }));
}

export const notificationStore = createNotificationStore();

export function useNotifications<T>(selector: (state: NotificationState) => T): T {
  return useStore(notificationStore, selector);
}

function toast(type: NotificationType, title: string, message?: string): string {
  const input: NotificationInput = { type, title };
  if (message !== undefined) input.message = message;
  return notificationStore.getState().addNotification(input);
}

export const toastSuccess = (title: string, message?: string) => toast('success', title, message);
export const toastError = (title: string, message?: string) => toast('error', title, message);
export const toastWarning = (title: string, message?: string) => toast('warning', title, message);
export const toastInfo = (title: string, message?: string) => toast('info', title, message);

/** A toast plus a desktop notification; a failed desktop notification leaves the toast in place. */
export function notifyBoth(title: string, message: string, adapter: PlatformAdapter = platform): void {
  toastInfo(title, message);
  void adapter.notifier.send(title, message, (error) => console.warn('[platform] notify failed:', error));
}
