import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clientStore } from '../store/clientStore';
import type { RecentPeer } from '../store/types';
import { MyDeviceCard } from './MyDeviceCard';
import { RecentDevicesCard } from './RecentDevicesCard';
import { RemoteConnectCard } from './RemoteConnectCard';

const peer = (id: string, name: string): RecentPeer => ({ id, name, platform: 'Linux x86_64', lastSeen: '방금', online: true, favorite: false });
const initial = clientStore.getState();

function renderCard(ui: React.ReactNode) {
  return render(<MemoryRouter>{ui}</MemoryRouter>);
}

describe('home cards', () => {
  const signaling = { requestConnection: vi.fn() };
  beforeEach(() => {
    signaling.requestConnection.mockReset();
    clientStore.setState({ ...initial, remoteId: '', recentPeers: [], connectionStatus: 'disconnected' }, true);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('keeps only nine grouped digits of what is typed and enables the button at nine', () => {
    renderCard(<RemoteConnectCard signaling={signaling} />);
    const input = screen.getByTestId<HTMLInputElement>('connect.id');
    const button = screen.getByTestId<HTMLButtonElement>('connect.submit');
    fireEvent.change(input, { target: { value: '12a-345 6789 0' } });
    expect(input.value).toBe('123 456 789');
    expect(button.disabled).toBe(false);
    fireEvent.change(input, { target: { value: '123 456 78' } });
    expect(button.disabled).toBe(true);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(signaling.requestConnection).not.toHaveBeenCalled();
  });

  it('sends the typed ID and password on Enter in either field', () => {
    renderCard(<RemoteConnectCard signaling={signaling} />);
    fireEvent.change(screen.getByTestId('connect.id'), { target: { value: '987654321' } });
    fireEvent.change(screen.getByTestId('connect.password'), { target: { value: 'pw' } });
    fireEvent.keyDown(screen.getByTestId('connect.password'), { key: 'Enter' });
    expect(signaling.requestConnection).toHaveBeenCalledWith('987 654 321', 'pw');
    expect(screen.getByTestId<HTMLInputElement>('connect.password').autocomplete).toBe('new-password');
  });

  it('shows the spinner and stays disabled while connecting', () => {
    clientStore.setState({ remoteId: '987 654 321', connectionStatus: 'connecting' });
    renderCard(<RemoteConnectCard signaling={signaling} />);
    const button = screen.getByTestId<HTMLButtonElement>('connect.submit');
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe('연결 중...');
  });

  it('fills the ID from the recent-peer list without connecting', () => {
    vi.useFakeTimers();
    clientStore.setState({ recentPeers: [peer('123456789', 'Office')] });
    renderCard(<RemoteConnectCard signaling={signaling} />);
    const input = screen.getByTestId<HTMLInputElement>('connect.id');
    fireEvent.focus(input);
    expect(screen.getByText('최근 접속')).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('connect.recent.entry'));
    expect(input.value).toBe('123 456 789');
    expect(screen.queryByTestId('connect.recent')).toBeNull();
    expect(signaling.requestConnection).not.toHaveBeenCalled();
    fireEvent.focus(input);
    fireEvent.blur(input);
    expect(screen.getByTestId('connect.recent')).toBeTruthy();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByTestId('connect.recent')).toBeNull();
  });

  it('connects at once, without a password, from a recent-device row', () => {
    clientStore.setState({ recentPeers: [peer('123456789', 'Office'), peer('555666777', 'Home')] });
    renderCard(<RecentDevicesCard signaling={signaling} />);
    expect(screen.getByTestId('recent.count').textContent).toBe('2개');
    expect(screen.getByText('클릭하여 빠른 접속')).toBeTruthy();
    fireEvent.click(screen.getAllByTestId('recent.row')[1]!);
    expect(signaling.requestConnection).toHaveBeenCalledWith('555666777', '');
    expect(clientStore.getState().remoteId).toBe('555 666 777');
  });

  it('shows the empty state without recent devices', () => {
    renderCard(<RecentDevicesCard signaling={signaling} />);
    expect(screen.getByText('접속 기록이 여기에 표시됩니다')).toBeTruthy();
    expect(screen.getByText('아직 접속 기록이 없습니다')).toBeTruthy();
    expect(screen.getByText('원격 접속을 시작하면 여기에 표시됩니다')).toBeTruthy();
    expect(screen.getByTestId('recent.count').textContent).toBe('0개');
  });

  it('edits the password in place: Enter stores, Escape keeps the old one, bullets hide its length', () => {
    clientStore.getState().setMyPassword('abc');
    renderCard(<MyDeviceCard />);
    expect(screen.getByTestId('device.password').textContent).toBe('••••••••');
    fireEvent.click(screen.getByTestId('device.password'));
    fireEvent.change(screen.getByTestId('device.password.input'), { target: { value: 'discarded' } });
    fireEvent.keyDown(screen.getByTestId('device.password.input'), { key: 'Escape' });
    expect(clientStore.getState().myPassword).toBe('abc');
    fireEvent.click(screen.getByTestId('device.password'));
    fireEvent.change(screen.getByTestId('device.password.input'), { target: { value: 'newpass7' } });
    fireEvent.keyDown(screen.getByTestId('device.password.input'), { key: 'Enter' });
    expect(clientStore.getState().myPassword).toBe('newpass7');
    fireEvent.click(screen.getByTestId('device.reveal'));
    expect(screen.getByTestId('device.password').textContent).toBe('newpass7');
  });

  it('says what the password does only while unattended access is on', () => {
    clientStore.getState().updateSettings({ allowUnattended: true });
    const view = renderCard(<MyDeviceCard />);
    expect(screen.getByTestId('device.caption').textContent).toBe('이 비밀번호를 입력하면 수락 없이 바로 접속됩니다. 클릭하여 직접 수정 가능.');
    act(() => clientStore.getState().updateSettings({ allowUnattended: false }));
    expect(screen.getByTestId('device.caption').textContent).toContain('무인 접속이 꺼져 있어');
    view.unmount();
  });
});
