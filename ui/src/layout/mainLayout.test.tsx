import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clientStore } from '../store/clientStore';
import { MainLayout } from './MainLayout';

const initial = clientStore.getState();
const session = { sessionId: 's', peerId: '123456789', peerName: 'Viewer PC', peerPlatform: 'Win32', startedAt: 0, latencyMs: 0, bandwidthMbps: 0, fps: 0 };

function mount() {
  return render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route element={<MainLayout />}>
          <Route path="/" element={<div>home view</div>} />
          <Route path="/settings" element={<div>settings view</div>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

describe('MainLayout', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    clientStore.setState({ ...initial, chatMessages: [], currentSession: null, serverConnected: false }, true);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('shows the offline texts until registration and the online ones after', () => {
    mount();
    expect(screen.getByTestId('titlebar.server').textContent).toBe('오프라인');
    expect(screen.getByTestId('sidebar.status.line').textContent).toBe('서버 연결 중');
    expect(screen.getByText('잠시만 기다려주세요')).toBeTruthy();
    act(() => clientStore.setState({ serverConnected: true }));
    expect(screen.getByTestId('titlebar.server').textContent).toBe('온라인');
    expect(screen.getByTestId('sidebar.status.line').textContent).toBe('서버 연결됨');
    act(() => clientStore.setState({ connectionStatus: 'connected', currentSession: session }));
    expect(screen.getByTestId('sidebar.status.line').textContent).toBe('원격 접속 중');
    expect(screen.getByTestId('sidebar.session').textContent).toBe('Viewer PC');
    expect(screen.getByTestId('titlebar.latency').textContent).toBe('—');
  });

  it('counts unread remote messages up to "9+", previews the last one for 5 s, and clears on opening the chat', () => {
    clientStore.setState({ currentSession: session });
    mount();
    act(() => {
      for (let i = 1; i <= 10; i++) {
        clientStore.getState().addChatMessage('remote', `메시지 ${i}`);
      }
    });
    // Each growth is one store update, so each counts.
    expect(screen.getByTestId('sidebar.chat.unread').textContent).toBe('9+');
    expect(screen.getByTestId('sidebar.chat.preview').textContent).toContain('메시지 10');
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.queryByTestId('sidebar.chat.preview')).toBeNull();
    act(() => clientStore.getState().addChatMessage('local', 'mine'));
    expect(screen.getByTestId('sidebar.chat.unread').textContent).toBe('9+');
    fireEvent.click(screen.getByTestId('sidebar.chat'));
    expect(screen.queryByTestId('sidebar.chat.unread')).toBeNull();
  });

  it('closes the chat view on navigation through the menu and when the session ends', () => {
    clientStore.setState({ currentSession: session });
    mount();
    fireEvent.click(screen.getByTestId('sidebar.chat'));
    expect(screen.queryByText('home view')).toBeNull();
    expect(screen.getByTestId('sidebar.menu.home').getAttribute('aria-current')).toBeNull();
    fireEvent.click(screen.getByTestId('sidebar.menu.settings'));
    expect(screen.getByText('settings view')).toBeTruthy();
    expect(screen.getByTestId('sidebar.menu.settings').getAttribute('aria-current')).toBe('page');
    fireEvent.click(screen.getByTestId('sidebar.chat'));
    act(() => clientStore.setState({ currentSession: null }));
    expect(screen.getByText('settings view')).toBeTruthy();
    expect(screen.queryByTestId('sidebar.chat')).toBeNull();
  });
});
