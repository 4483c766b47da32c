import { useCallback, useEffect, useRef, useState } from 'react';
import { platform } from '../platform/adapter';

/**
 * Copies text to the clipboard and reports `copied` for `flashMs` afterwards, so a control can show a
 * short confirmation. A failed write shows nothing. The timer is cleared when the component goes away.
 */
export function useCopyToClipboard(flashMs: number): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const copy = useCallback(async (text: string) => {
    if (!(await platform.clipboard.setText(text))) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), flashMs);
  }, [flashMs]);

  return { copied, copy };
}
