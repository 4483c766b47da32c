import type { ChatMessage } from '../store/types';

// Small pure rules behind the title bar and sidebar indicators.

export type Tone = 'muted' | 'good' | 'fair' | 'poor';

export function latencyPill(latencyMs: number | undefined): { label: string; tone: Tone } {
  const ms = latencyMs ?? 0;
  if (!(ms > 0)) return { label: '—', tone: 'muted' };
  const label = `${Math.round(ms)}ms`;
  if (ms < 40) return { label, tone: 'good' };
  if (ms < 100) return { label, tone: 'fair' };
  return { label, tone: 'poor' };
}

export function latencyTooltip(latencyMs: number | undefined, fps: number | undefined, bandwidthMbps: number | undefined): string {
  return `지연 ${Math.round(latencyMs ?? 0)}ms · ${Math.round(fps ?? 0)}fps · ${(bandwidthMbps ?? 0).toFixed(1)}Mbps`;
}

export function unreadBadge(count: number): string {
  return count > 9 ? '9+' : String(count);
}

/** One line for the chat bubble: the text, else a marker for the attachment; '' when there is neither. */
export function chatPreviewText(message: ChatMessage): string {
  if (message.text !== '') return message.text;
  if (message.attachment?.kind === 'image') return '📷 이미지';
  if (message.attachment) return `📎 ${message.attachment.name}`;
  return '';
}
