import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RtcManager } from '../rtc/engine';
import { engineHarness, type EngineHarness, type FakeChannel } from '../rtc/fakeRtc';
import { clientStore } from '../store/clientStore';
import RemoteViewScreen from './RemoteViewScreen';

const initial = clientStore.getState();
const HOST = '111222333';
const monitor = (index: number) => ({ id: index, index, sourceId: `m${index}`, name: `Display ${index}`, width: 1920, height: 1080, isPrimary: index === 0 });

let h: EngineHarness;
let engine: RtcManager;

async function connectedViewer(): Promise<FakeChannel> {
  h.signaling.deliver({ type: 'offer', fromId: HOST, sdp: 'offer' });
  await act(() => vi.advanceTimersByTimeAsync(0));
  const pc = h.connections.at(-1)!;
  const channel = pc.remoteChannel('input');
  act(() => channel.open());
  return channel;
}

function mount() {
  return render(
    <MemoryRouter initialEntries={['/viewer']}>
      <Routes>
        <Route path="/viewer" element={<RemoteViewScreen engine={engine} />} />
        <Route path="/" element={<div>home view</div>} />
      </Routes>
    </MemoryRouter>,
  );
}

function sentJson(channel: FakeChannel) {
  return channel.sentJson();
}

describe('RemoteViewScreen', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    clientStore.setState({ ...initial, chatMessages: [], currentSession: null }, true);
    h = engineHarness();
    engine = new RtcManager(h.deps);
  });
  afterEach(() => {
    cleanup();
    engine.dispose();
    vi.useRealTimers();
  });

  it('shows the loading layer and "DC:none" in amber before anything arrives', () => {
    mount();
    expect(screen.getByTestId('viewer.loading').textContent).toContain('WebRTC: idle');
    expect(screen.getByTestId('viewer.dc').textContent).toBe('DC:none');
    expect(screen.getByTestId('viewer.dc').className).toContain('text-amber-400');
    expect(screen.getByTestId('viewer.peer').textContent).toBe('원격 접속');
  });

  it('cycles the fit mode through its three labels and keeps it for the next opening', () => {
    mount();
    const fit = screen.getByTestId('viewer.fit');
    const labels = [fit.textContent?.trim()];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(fit);
      labels.push(fit.textContent?.trim());
    }
    expect(labels).toEqual(['맞춤', '채움', '늘림', '맞춤']);
    fireEvent.click(fit);
    cleanup();
    mount();
    expect(screen.getByTestId('viewer.fit').textContent?.trim()).toBe('채움');
  });

  it.each<[string, number, string, number | null]>([
    ['before any list Ctrl+Alt+1 does nothing special', 0, 'Digit1', null],
    ['with one monitor Ctrl+Alt+1 asks for index 0', 1, 'Digit1', 0],
    ['with three Ctrl+Alt+3 asks for the third', 3, 'Digit3', 2],
    ['with three Ctrl+Alt+4 does nothing special', 3, 'Digit4', null],
  ])('%s', async (_name, count, code, expected) => {
    mount();
    const channel = await connectedViewer();
    if (count > 0) act(() => channel.receive(JSON.stringify({ type: 'monitor-list', monitors: Array.from({ length: count }, (_, i) => monitor(i)) })));
    const event = new KeyboardEvent('keydown', { code, key: code.slice(5), ctrlKey: true, altKey: true, cancelable: true, bubbles: true });
    act(() => void window.dispatchEvent(event));
    const switches = sentJson(channel).filter((m) => m['type'] === 'switch-monitor');
    expect(switches).toEqual(expected === null ? [] : [{ type: 'switch-monitor', monitorIndex: expected }]);
    expect(event.defaultPrevented).toBe(expected !== null);
    expect(screen.queryAllByTestId(/^viewer\.monitor\./)).toHaveLength(count > 1 ? count : 0);
    if (count === 3 && expected === 2) expect(screen.getByTestId('viewer.monitor.2').className).toContain('bg-blue-600');
  });

  it('sends held keys as repeated keydowns and one keyup, default actions suppressed', async () => {
    mount();
    const channel = await connectedViewer();
    const area = screen.getByTestId('viewer.area');
    const results = [
      fireEvent.keyDown(area, { key: 'a', code: 'KeyA' }),
      fireEvent.keyDown(area, { key: 'a', code: 'KeyA', repeat: true }),
      fireEvent.keyUp(area, { key: 'a', code: 'KeyA' }),
    ];
    expect(results).toEqual([false, false, false]);
    expect(channel.sent).toEqual([
      '{"eventType":"keydown","key":"a","code":"KeyA"}',
      '{"eventType":"keydown","key":"a","code":"KeyA"}',
      '{"eventType":"keyup","key":"a","code":"KeyA"}',
    ]);
  });

  it('sends one hover move per animation frame, the latest winning, and drags at once', async () => {
    mount();
    const sent: unknown[] = [];
    engine.sendInput = (event) => void sent.push(event);
    const video = screen.getByTestId('viewer.video');
    video.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.pointerMove(video, { clientX: 20, clientY: 10 });
    fireEvent.pointerMove(video, { clientX: 100, clientY: 50 });
    expect(sent).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(sent).toEqual([{ eventType: 'mousemove', nx: 0.5, ny: 0.5, x: 100, y: 50, button: 0 }]);
    fireEvent.pointerDown(video, { clientX: 200, clientY: 100, button: 0 });
    fireEvent.pointerMove(video, { clientX: 250, clientY: 120, buttons: 1 });
    fireEvent.pointerUp(video, { clientX: 200, clientY: 100, button: 0 });
    expect(sent.slice(1)).toEqual([
      { eventType: 'mousedown', nx: 1, ny: 1, x: 200, y: 100, button: 0 },
      { eventType: 'mousemove', nx: 1, ny: 1, x: 200, y: 100, button: 0 },
      { eventType: 'mouseup', nx: 1, ny: 1, x: 200, y: 100, button: 0 },
    ]);
  });

  it('counts remote chat while the panel is closed, previews it for 4 s, and clears on opening', () => {
    mount();
    act(() => clientStore.getState().addChatMessage('remote', '안녕하세요'));
    act(() => clientStore.getState().addChatMessage('local', '네'));
    expect(screen.getByTestId('viewer.unread').textContent).toBe('1');
    expect(screen.getByTestId('viewer.preview').textContent).toContain('안녕하세요');
    act(() => vi.advanceTimersByTime(4000));
    expect(screen.queryByTestId('viewer.preview')).toBeNull();
    for (let i = 0; i < 10; i++) act(() => clientStore.getState().addChatMessage('remote', `m${i}`));
    expect(screen.getByTestId('viewer.unread').textContent).toBe('9+');
    fireEvent.click(screen.getByTestId('viewer.chat'));
    expect(screen.queryByTestId('viewer.unread')).toBeNull();
    expect(screen.getByTestId('viewer.panel.chat')).toBeTruthy();
  });

  it('disconnects: tells the server, ends the session and goes home', async () => {
    clientStore.getState().setCurrentSession({ sessionId: 'sess-1', peerId: HOST, peerName: 'Host PC', peerPlatform: 'Linux', startedAt: Date.now() - 75_000, latencyMs: 0, bandwidthMbps: 0, fps: 0 });
    mount();
    await connectedViewer();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByTestId('viewer.elapsed').textContent).toBe('1:16');
    fireEvent.click(screen.getByTestId('viewer.disconnect'));
    expect(h.signaling.ofType('disconnect')).toEqual([{ type: 'disconnect', sessionId: HOST }]);
    expect(engine.state).toBe('idle');
    expect(clientStore.getState().currentSession).toBeNull();
    expect(screen.getByText('home view')).toBeTruthy();
  });
});
