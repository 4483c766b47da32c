import { Clock, History, Laptop, Monitor, Server, type LucideIcon } from 'lucide-react';
import { displayId } from '../lib/ids';
import type { SignalingOperations } from '../signaling/facade';
import { useClientStore } from '../store/clientStore';
import type { RecentPeer } from '../store/types';
import { Card } from './Card';

/** Windows: monitor, macOS: laptop, Linux: server, anything else: monitor. */
export function platformGlyph(platformText: string): LucideIcon {
  const p = platformText.toLowerCase();
  if (p.includes('mac')) return Laptop;
  if (p.includes('linux')) return Server;
  return Monitor;
}

function PeerRow({ peer, onConnect }: { peer: RecentPeer; onConnect(): void }) {
  const Icon = platformGlyph(peer.platform);
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="recent.row"
      className="group flex cursor-pointer items-center gap-3 rounded-xl border border-transparent px-3 py-2.5 hover:border-white/[0.06] hover:bg-white/[0.03]"
      onClick={onConnect}
      onKeyDown={(event) => {
        if (event.key === 'Enter') onConnect();
      }}
    >
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-violet-500/10 text-violet-300">
        <Icon size={17} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-medium text-slate-100">{peer.name}</span>
          <span className={`size-1.5 shrink-0 rounded-full ${peer.online ? 'bg-emerald-400' : 'bg-slate-600'}`} />
        </div>
        <div className="flex items-center gap-1 truncate font-mono text-[11px] text-slate-500">
          {peer.id} · {peer.platform} · <Clock size={10} className="shrink-0" /> {peer.lastSeen}
        </div>
      </div>
      <button
        type="button"
        data-testid="recent.connect"
        className="rounded-lg bg-violet-500/20 px-3 py-1.5 text-xs font-semibold text-violet-200 opacity-0 transition-opacity hover:bg-violet-500/30 group-hover:opacity-100"
        onClick={(event) => {
          event.stopPropagation();
          onConnect();
        }}
      >
        접속
      </button>
    </div>
  );
}

export function RecentDevicesCard({ signaling }: { signaling: Pick<SignalingOperations, 'requestConnection'> }) {
  const recentPeers = useClientStore((s) => s.recentPeers);
  const setRemoteId = useClientStore((s) => s.setRemoteId);
  const connect = (peer: RecentPeer) => {
    setRemoteId(displayId(peer.id));
    signaling.requestConnection(peer.id, '');
  };
  return (
    <Card
      testId="home.recent"
      className="lg:col-span-2"
      accent="violet"
      Icon={History}
      title="최근 장치"
      subtitle={recentPeers.length > 0 ? '클릭하여 빠른 접속' : '접속 기록이 여기에 표시됩니다'}
      badge={
        <span className="rounded-full border border-violet-500/25 bg-violet-500/10 px-2 py-0.5 text-[11px] font-medium text-violet-300" data-testid="recent.count">
          {recentPeers.length}개
        </span>
      }
    >
      {recentPeers.length === 0 ? (
        <div className="flex flex-col items-center py-6 text-center">
          <Clock size={28} className="text-slate-600" />
          <div className="mt-2 text-sm text-slate-400">아직 접속 기록이 없습니다</div>
          <div className="mt-0.5 text-xs text-slate-600">원격 접속을 시작하면 여기에 표시됩니다</div>
        </div>
      ) : (
        <div className="grid gap-1 md:grid-cols-2">
          {recentPeers.map((peer) => (
            <PeerRow key={peer.id} peer={peer} onConnect={() => connect(peer)} />
          ))}
        </div>
      )}
    </Card>
  );
}
