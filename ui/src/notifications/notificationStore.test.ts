import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlatformAdapter } from '../platform/adapter';
import { createNotificationStore, MAX_TOASTS, notificationStore, notifyBoth } from './notificationStore';

describe('NotificationStore', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    notificationStore.getState().clearAll();
    vi.useRealTimers();
  });

  it('stacks toasts in arrival order and removes each 5000 ms after its own arrival', () => {
    const store = createNotificationStore(() => Date.now());
    const titles = () => store.getState().notifications.map((n) => n.title);
    store.getState().addNotification({ type: 'info', title: 'a' });
    vi.advanceTimersByTime(300);
    store.getState().addNotification({ type: 'error', title: 'b' });
    vi.advanceTimersByTime(300);
    store.getState().addNotification({ type: 'success', title: 'c' });
    expect(titles()).toEqual(['a', 'b', 'c']);
    vi.advanceTimersByTime(4400); // 5000 after a
    expect(titles()).toEqual(['b', 'c']);
    vi.advanceTimersByTime(300);
    expect(titles()).toEqual(['c']);
    vi.advanceTimersByTime(300);
    expect(titles()).toEqual([]);
  });

  it('closing one by hand leaves the others, and its timer later finds nothing', () => {
    const store = createNotificationStore();
    const first = store.getState().addNotification({ type: 'info', title: 'a' });
    store.getState().addNotification({ type: 'info', title: 'b' });
    store.getState().removeNotification(first);
    expect(store.getState().notifications.map((n) => n.title)).toEqual(['b']);
    const before = store.getState().notifications;
    vi.advanceTimersByTime(4999);
    expect(store.getState().notifications).toBe(before);
    vi.advanceTimersByTime(1);
    expect(store.getState().notifications).toEqual([]);
  });

  it('keeps a toast with duration 0 until it is closed', () => {
    const store = createNotificationStore();
    const id = store.getState().addNotification({ type: 'warning', title: 'stay', duration: 0 });
    vi.advanceTimersByTime(600_000);
    expect(store.getState().notifications.map((n) => n.id)).toEqual([id]);
  });

  it('completes the record', () => {
    const store = createNotificationStore(() => 42);
    store.getState().addNotification({ type: 'info', title: 't' });
    const [record] = store.getState().notifications;
    expect(record).toMatchObject({ type: 'info', title: 't', duration: 5000, createdAt: 42 });
    expect(record?.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it(`holds at most ${MAX_TOASTS} toasts, dropping the oldest`, () => {
    const store = createNotificationStore();
    for (let i = 0; i < MAX_TOASTS + 3; i++) store.getState().addNotification({ type: 'info', title: String(i), duration: 0 });
    const titles = store.getState().notifications.map((n) => n.title);
    expect(titles).toHaveLength(MAX_TOASTS);
    expect(titles[0]).toBe('3');
  });

  it('notifyBoth raises a toast and a desktop notification, keeping the toast when the latter fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const send = vi.fn((_t: string, _m: string, onError?: (e: string) => void) => {
      onError?.('no notification service');
      return Promise.resolve();
    });
    notifyBoth('파일 수신 시작', 'a.zip', { notifier: { send } } as unknown as PlatformAdapter);
    expect(send).toHaveBeenCalledWith('파일 수신 시작', 'a.zip', expect.any(Function));
    expect(warn).toHaveBeenCalledWith('[platform] notify failed:', 'no notification service');
    expect(notificationStore.getState().notifications.map((n) => [n.type, n.title, n.message])).toEqual([['info', '파일 수신 시작', 'a.zip']]);
    warn.mockRestore();
  });
});
