import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../store/types';
import { chatPreviewText, latencyPill, latencyTooltip, unreadBadge } from './indicators';

describe('latency pill', () => {
  it.each([
    [0, '—', 'muted'],
    [-5, '—', 'muted'],
    [undefined, '—', 'muted'],
    [1, '1ms', 'good'],
    [39, '39ms', 'good'],
    [40, '40ms', 'fair'],
    [99, '99ms', 'fair'],
    [100, '100ms', 'poor'],
    [350, '350ms', 'poor'],
  ])('%s ms reads %j in tone %s', (ms, label, tone) => {
    expect(latencyPill(ms)).toEqual({ label, tone });
  });

  it('describes the session in its tooltip with bandwidth to one decimal', () => {
    expect(latencyTooltip(23, 60, 4.26)).toBe('지연 23ms · 60fps · 4.3Mbps');
    expect(latencyTooltip(undefined, undefined, undefined)).toBe('지연 0ms · 0fps · 0.0Mbps');
  });
});

describe('unread chat', () => {
  it.each([
    [1, '1'],
    [9, '9'],
    [10, '9+'],
    [120, '9+'],
  ])('%i unread shows %j', (count, badge) => {
    expect(unreadBadge(count)).toBe(badge);
  });

  const message = (extra: Partial<ChatMessage>): ChatMessage => ({ id: '1', sender: 'remote', text: '', timestamp: '', ...extra });
  it.each([
    [message({ text: '안녕하세요' }), '안녕하세요'],
    [message({ attachment: { kind: 'image', name: 'p.jpg', mime: 'image/jpeg', size: 1, dataUrl: 'data:,' } }), '📷 이미지'],
    [message({ attachment: { kind: 'file', name: '보고서.pdf', mime: 'application/pdf', size: 1, dataUrl: 'data:,' } }), '📎 보고서.pdf'],
    [message({}), ''],
  ])('previews %j as %j', (m, preview) => {
    expect(chatPreviewText(m)).toBe(preview);
  });
});
