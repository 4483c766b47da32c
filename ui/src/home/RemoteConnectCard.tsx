import { useEffect, useRef, useState } from 'react';
import { ArrowRight, Clock, Gauge, LoaderCircle, Lock, MonitorSmartphone, Zap } from 'lucide-react';
import { displayId, formatIdInput, isCompleteId } from '../lib/ids';
import type { SignalingOperations } from '../signaling/facade';
import { useClientStore } from '../store/clientStore';
import { Card, FieldLabel } from './Card';

/** The recent-peer list closes this long after the ID field loses focus, so a click on it still lands. */
export const DROPDOWN_CLOSE_DELAY_MS = 200;

const TILES = [
  { Icon: Zap, title: '저지연', value: '< 30ms' },
  { Icon: Lock, title: 'E2E 암호화', value: 'AES-256' },
  { Icon: Gauge, title: '적응형', value: '자동 품질' },
];

export function RemoteConnectCard({ signaling }: { signaling: Pick<SignalingOperations, 'requestConnection'> }) {
  const remoteId = useClientStore((s) => s.remoteId);
  const setRemoteId = useClientStore((s) => s.setRemoteId);
  const connecting = useClientStore((s) => s.connectionStatus === 'connecting');
  const recentPeers = useClientStore((s) => s.recentPeers);
  const [password, setPassword] = useState('');
  const [listOpen, setListOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
  }, []);

  const complete = isCompleteId(remoteId);
  const submit = () => {
    if (!complete || connecting) return;
    signaling.requestConnection(remoteId, password);
  };
  const onEnter = (event: React.KeyboardEvent) => {
    if (event.key === 'Enter') submit();
  };

  return (
    <Card testId="home.connect" accent="blue" Icon={MonitorSmartphone} title="원격 접속" subtitle="상대방 ID로 접속">
      <FieldLabel htmlFor="remote-id">원격 ID</FieldLabel>
      <div className="relative">
        <input
          id="remote-id"
          data-testid="connect.id"
          value={remoteId}
          placeholder="000 000 000"
          inputMode="numeric"
          autoComplete="off"
          autoCorrect="off"
          spellCheck={false}
          className="w-full rounded-xl border border-white/10 bg-slate-950/60 px-4 py-3 text-center font-mono text-2xl tracking-[0.12em] text-slate-50 outline-none placeholder:text-slate-700 focus:border-blue-500/50 focus:ring-2 focus:ring-blue-500/20"
          onChange={(event) => setRemoteId(formatIdInput(event.target.value))}
          onKeyDown={onEnter}
          onFocus={() => {
            if (closeTimer.current) clearTimeout(closeTimer.current);
            if (recentPeers.length > 0) setListOpen(true);
          }}
          onBlur={() => {
            closeTimer.current = setTimeout(() => setListOpen(false), DROPDOWN_CLOSE_DELAY_MS);
          }}
        />
        {listOpen && recentPeers.length > 0 && (
          <div className="kvn-pop-in absolute inset-x-0 top-full z-20 mt-1.5 max-h-64 overflow-auto rounded-xl border border-white/10 bg-slate-900/95 p-1.5 shadow-2xl shadow-black/50 backdrop-blur-xl" data-testid="connect.recent">
            <div className="px-2 pb-1 pt-0.5 text-[11px] font-semibold text-slate-500">최근 접속</div>
            {recentPeers.map((peer) => (
              <button
                key={peer.id}
                type="button"
                data-testid="connect.recent.entry"
                className="flex w-full items-center justify-between gap-3 rounded-lg px-2.5 py-2 text-left hover:bg-white/[0.06]"
                onMouseDown={(event) => {
                  // Chosen on press, so the input keeps its focus.
                  event.preventDefault();
                  setRemoteId(displayId(peer.id));
                  setListOpen(false);
                }}
              >
                <span className="min-w-0">
                  <span className="block truncate text-sm text-slate-100">{peer.name}</span>
                  <span className="block font-mono text-xs text-slate-500">{displayId(peer.id)}</span>
                </span>
                <span className="flex shrink-0 items-center gap-1 text-[11px] text-slate-500">
                  <Clock size={11} />
                  {peer.lastSeen}
                </span>
              </button>
            ))}
          </div>
        )}
      </div>

      <div className="mt-4">
        <FieldLabel htmlFor="remote-password">
          비밀번호 <span className="text-slate-600">(무인 접속 시만)</span>
        </FieldLabel>
        <input
          id="remote-password"
          data-testid="connect.password"
          type="password"
          value={password}
          placeholder="비워두면 수락 방식으로 접속"
          autoComplete="new-password"
          className="w-full rounded-xl border border-white/10 bg-slate-950/60 px-4 py-2.5 text-sm text-slate-50 outline-none placeholder:text-slate-600 focus:border-blue-500/50 focus:ring-2 focus:ring-blue-500/20"
          onChange={(event) => setPassword(event.target.value)}
          onKeyDown={onEnter}
        />
      </div>

      <button
        type="button"
        data-testid="connect.submit"
        disabled={!complete || connecting}
        className="mt-5 flex w-full items-center justify-center gap-2 rounded-xl bg-gradient-to-r from-blue-500 to-blue-600 py-3 text-sm font-semibold text-white shadow-lg shadow-blue-600/25 transition-all hover:from-blue-400 hover:to-blue-500 disabled:cursor-not-allowed disabled:from-slate-700 disabled:to-slate-700 disabled:text-slate-400 disabled:shadow-none"
        onClick={submit}
      >
        {connecting ? (
          <>
            <LoaderCircle size={16} className="animate-spin" />
            연결 중...
          </>
        ) : (
          <>
            접속하기
            <ArrowRight size={16} />
          </>
        )}
      </button>

      <div className="mt-5 grid grid-cols-3 gap-2">
        {TILES.map(({ Icon, title, value }) => (
          <div key={title} className="rounded-xl border border-white/[0.06] bg-white/[0.02] px-2 py-2.5 text-center">
            <Icon size={15} className="mx-auto text-blue-400" />
            <div className="mt-1 text-[11px] font-medium text-slate-300">{title}</div>
            <div className="text-[10px] text-slate-500">{value}</div>
          </div>
        ))}
      </div>
    </Card>
  );
}
