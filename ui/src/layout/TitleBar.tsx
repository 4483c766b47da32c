import { Bug, Monitor } from 'lucide-react';
import { APP_VERSION } from '../lib/app';
import { stripWhitespace } from '../lib/ids';
import { useCopyToClipboard } from '../lib/useCopyToClipboard';
import { platform } from '../platform/adapter';
import { useClientStore } from '../store/clientStore';
import { latencyPill, latencyTooltip, type Tone } from './indicators';

/** How long the ID button shows "복사됨" after a copy, in milliseconds. */
export const TITLE_COPIED_MS = 1500;

const TONE_CLASS: Record<Tone, string> = {
  muted: 'text-slate-400 bg-slate-500/10 border-slate-500/20',
  good: 'text-emerald-400 bg-emerald-500/10 border-emerald-500/25',
  fair: 'text-amber-400 bg-amber-500/10 border-amber-500/25',
  poor: 'text-rose-400 bg-rose-500/10 border-rose-500/25',
};

export function TitleBar() {
  const myId = useClientStore((s) => s.myId);
  const serverConnected = useClientStore((s) => s.serverConnected);
  const session = useClientStore((s) => s.currentSession);
  const { copied, copy } = useCopyToClipboard(TITLE_COPIED_MS);
  const copyId = () => copy(stripWhitespace(myId));

  const pill = session ? latencyPill(session.latencyMs) : null;
  return (
    <header
      data-kvn-drag-region
      className="flex h-11 shrink-0 items-center justify-between border-b border-white/[0.06] bg-[#020617]/80 px-3 backdrop-blur-xl"
    >
      <div data-kvn-drag-region className="flex items-center gap-2.5">
        <div className="flex size-7 items-center justify-center rounded-lg bg-gradient-to-br from-blue-400 to-blue-700 shadow-md shadow-blue-600/30">
          <Monitor size={15} className="text-white" />
        </div>
        <span className="text-sm font-semibold tracking-tight text-slate-100">Kavendel Lite</span>
        <span className="rounded-md border border-white/10 bg-white/5 px-1.5 py-px text-[10px] font-medium text-slate-400">v{APP_VERSION}</span>
      </div>
      <div className="flex items-center gap-2">
        {platform.isDesktop && (
          <button
            type="button"
            title="개발자 도구 — Console 로그 확인"
            data-testid="titlebar.debug"
            className="flex items-center rounded-md border border-white/10 px-2 py-1 text-xs text-slate-400 hover:bg-white/5 hover:text-slate-200"
            onClick={() => {
              platform.invoke('open_devtools').catch((error: unknown) => console.warn('[debug] open_devtools failed:', error));
            }}
          >
            <Bug size={13} /> 디버그
          </button>
        )}
        {session && pill && (
          <span
            data-testid="titlebar.latency"
            data-tone={pill.tone}
            title={latencyTooltip(session.latencyMs, session.fps, session.bandwidthMbps)}
            className={`rounded-full border px-2 py-0.5 font-mono text-xs ${TONE_CLASS[pill.tone]}`}
          >
            {pill.label}
          </span>
        )}
        <button
          type="button"
          title="내 ID 복사"
          data-testid="titlebar.id"
          className="min-w-[96px] rounded-md px-2 py-1 font-mono text-xs text-slate-300 hover:bg-white/5"
          onClick={() => void copyId()}
        >
          {copied ? '복사됨' : myId}
        </button>
        {serverConnected ? (
          <span data-testid="titlebar.server" className="flex items-center gap-1.5 rounded-full border border-emerald-500/25 bg-emerald-500/10 px-2.5 py-0.5 text-xs font-medium text-emerald-400">
            <span className="size-1.5 rounded-full bg-emerald-400 shadow-[0_0_8px_2px_rgba(52,211,153,0.6)]" />
            온라인
          </span>
        ) : (
          <span data-testid="titlebar.server" className="flex items-center gap-1.5 rounded-full border border-slate-500/20 bg-slate-500/10 px-2.5 py-0.5 text-xs font-medium text-slate-400">
            <span className="size-1.5 rounded-full bg-slate-500" />
            오프라인
          </span>
        )}
      </div>
    </header>
  );
}
