import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { platform } from '../platform/adapter';
import { useCopyToClipboard } from './useCopyToClipboard';

describe('useCopyToClipboard', () => {
  let written: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    written = [];
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('writes the text and shows the confirmation for the given time only', async () => {
    vi.spyOn(platform.clipboard, 'setText').mockImplementation(async (t: string) => {
      written.push(t);
      return true;
    });
    const { result } = renderHook(() => useCopyToClipboard(1500));
    await act(() => result.current.copy('123456789'));
    expect(written).toEqual(['123456789']);
    expect(result.current.copied).toBe(true);
    act(() => vi.advanceTimersByTime(1499));
    expect(result.current.copied).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.copied).toBe(false);
  });

  it('shows nothing when the clipboard refuses the write', async () => {
    vi.spyOn(platform.clipboard, 'setText').mockResolvedValue(false);
    const { result } = renderHook(() => useCopyToClipboard(1500));
    await act(() => result.current.copy('123456789'));
    expect(result.current.copied).toBe(false);
  });
});
