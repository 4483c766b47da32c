import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { IncomingRequest } from '../store/types';
import { IncomingRequestDialog } from './IncomingRequestDialog';

const first: IncomingRequest = { sessionId: 'a', fromId: '123456789', fromInfo: { hostname: 'Linux PC', platform: 'Linux x86_64', ip: '10.0.0.2' } };
const second: IncomingRequest = { sessionId: 'b', fromId: '12345', fromInfo: {} };

/** The dialog wired as the app wires it: answering clears the request. */
function Harness({ initial, onAccept, onReject, expose }: {
  initial: IncomingRequest | null;
  onAccept: (r: IncomingRequest) => void;
  onReject: (r: IncomingRequest) => void;
  expose: (set: (r: IncomingRequest | null) => void) => void;
}) {
  const [request, setRequest] = useState(initial);
  expose(setRequest);
  return (
    <IncomingRequestDialog
      request={request}
      onAccept={(r) => {
        onAccept(r);
        setRequest(null);
      }}
      onReject={(r) => {
        onReject(r);
        setRequest(null);
      }}
    />
  );
}

describe('IncomingRequestDialog', () => {
  let setRequest: (r: IncomingRequest | null) => void = () => undefined;
  const onAccept = vi.fn();
  const onReject = vi.fn();
  const mount = (initial: IncomingRequest | null) =>
    render(<Harness initial={initial} onAccept={onAccept} onReject={onReject} expose={(s) => (setRequest = s)} />);

  beforeEach(() => {
    vi.useFakeTimers();
    onAccept.mockReset();
    onReject.mockReset();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('shows the request with its texts', () => {
    mount(first);
    expect(screen.getByText('원격 접속 요청')).toBeTruthy();
    expect(screen.getByText('다른 장치에서 접속을 요청했습니다')).toBeTruthy();
    expect(screen.getByTestId('request.hostname').textContent).toBe('Linux PC');
    expect(screen.getByTestId('request.fromId').textContent).toBe('ID: 123 456 789');
    expect(screen.getByText('Linux x86_64')).toBeTruthy();
    expect(screen.getByText('10.0.0.2')).toBeTruthy();
    expect(screen.getByText('E2E 암호화로 보호된 연결입니다')).toBeTruthy();
    expect(screen.getByTestId('request.countdown').textContent).toBe('30s');
  });

  it('falls back to the unknown-device texts and leaves a short ID ungrouped', () => {
    mount(second);
    expect(screen.getByTestId('request.hostname').textContent).toBe('알 수 없는 장치');
    expect(screen.getByTestId('request.fromId').textContent).toBe('ID: 12345');
    expect(screen.getByText('Unknown')).toBeTruthy();
    expect(screen.getByText('Unknown IP')).toBeTruthy();
  });

  it('rejects the request when the countdown reaches 0', () => {
    mount(first);
    act(() => vi.advanceTimersByTime(29_000));
    expect(screen.getByTestId('request.countdown').textContent).toBe('1s');
    expect(onReject).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1000));
    expect(onReject).toHaveBeenCalledTimes(1);
    expect(onReject).toHaveBeenCalledWith(first);
    expect(screen.queryByTestId('request.dialog')).toBeNull();
    act(() => vi.advanceTimersByTime(60_000));
    expect(onReject).toHaveBeenCalledTimes(1);
  });

  it('restarts at 30 when a second request replaces the first, which gets no answer', () => {
    mount(first);
    act(() => vi.advanceTimersByTime(20_000));
    act(() => setRequest(second));
    expect(screen.getByTestId('request.countdown').textContent).toBe('30s');
    act(() => vi.advanceTimersByTime(29_000));
    expect(onReject).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1000));
    expect(onReject.mock.calls).toEqual([[second]]);
  });

  it('stops counting once the request is answered', () => {
    mount(first);
    fireEvent.click(screen.getByTestId('request.accept'));
    expect(onAccept).toHaveBeenCalledWith(first);
    act(() => vi.advanceTimersByTime(60_000));
    expect(onReject).not.toHaveBeenCalled();
  });

  it('rejects on a click on the backdrop but not on the panel', () => {
    mount(first);
    fireEvent.click(screen.getByTestId('request.dialog'));
    expect(onReject).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('request.backdrop'));
    expect(onReject).toHaveBeenCalledWith(first);
  });

  it('renders nothing without a request', () => {
    mount(null);
    expect(screen.queryByTestId('request.dialog')).toBeNull();
  });
});
