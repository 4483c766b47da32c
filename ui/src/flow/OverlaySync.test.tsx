import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlatformAdapter } from '../platform/adapter';
import { UnavailablePeerEngine } from '../rtc/peerEngine';
import { clientStore } from '../store/clientStore';
import { OverlaySync } from './OverlaySync';

const initial = clientStore.getState();
const T0 = 1_700_000_000_000;
const session = { sessionId: 's', peerId: '123456789', peerName: 'Office PC', peerPlatform: 'Win32', startedAt: T0, latencyMs: 0, bandwidthMbps: 0, fps: 0 };

function desktop(invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>): PlatformAdapter {
  return { isDesktop: true, runtime: 'desktop', invoke } as unknown as PlatformAdapter;
}

describe('OverlaySync', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
    clientStore.setState({ ...initial, currentSession: null }, true);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows the overlay with the session, updates it every second, and hides it when the session ends', () => {
    const invoke = vi.fn((_command: string, _args?: Record<string, unknown>) => Promise.resolve(null));
    render(<OverlaySync engine={new UnavailablePeerEngine()} adapter={desktop(invoke)} />);
    expect(invoke).not.toHaveBeenCalled(); // nothing shown, nothing to hide

    act(() => clientStore.setState({ currentSession: session }));
    expect(invoke).toHaveBeenCalledWith('overlay_show', { role: 'viewer', peerName: 'Office PC' });
    expect(invoke).toHaveBeenCalledWith('overlay_update', { latencyMs: 0, durationSecs: 0, lowLatency: false });

    act(() => clientStore.getState().updateSessionStats({ latencyMs: 12.6 }));
    act(() => vi.advanceTimersByTime(3000));
    const updates = invoke.mock.calls.filter(([command]) => command === 'overlay_update').map(([, args]) => args);
    expect(updates.at(-1)).toEqual({ latencyMs: 13, durationSecs: 3, lowLatency: false });
    expect(updates).toHaveLength(4);
    // Each statistics merge replaces the record, so the show is repeated as a refresh.
    expect(invoke.mock.calls.filter(([command]) => command === 'overlay_show')).toHaveLength(2);

    invoke.mockClear();
    act(() => clientStore.setState({ currentSession: null }));
    act(() => vi.advanceTimersByTime(3000));
    expect(invoke.mock.calls).toEqual([['overlay_hide']]);
  });

  it('logs failures of show and hide and keeps going', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const invoke = vi.fn(() => Promise.reject('overlay build: no display'));
    render(<OverlaySync engine={new UnavailablePeerEngine()} adapter={desktop(invoke)} />);
    act(() => clientStore.setState({ currentSession: session }));
    act(() => clientStore.setState({ currentSession: null }));
    await act(async () => {
      await Promise.resolve();
    });
    expect(warn).toHaveBeenCalledWith('[overlay] show failed:', 'overlay build: no display');
    expect(warn).toHaveBeenCalledWith('[overlay] hide failed:', 'overlay build: no display');
    expect(warn).toHaveBeenCalledTimes(2); // update failures are ignored
  });

  it('sends nothing outside the desktop runtime', () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    const browser = { isDesktop: false, runtime: 'browser', invoke } as unknown as PlatformAdapter;
    render(<OverlaySync engine={new UnavailablePeerEngine()} adapter={browser} />);
    act(() => clientStore.setState({ currentSession: session }));
    act(() => vi.advanceTimersByTime(2000));
    expect(invoke).not.toHaveBeenCalled();
  });
});
