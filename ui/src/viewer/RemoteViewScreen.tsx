import { LoaderCircle } from 'lucide-react';
import { rtcManager } from '../rtc/rtcManager';
import { usePeerEngineSnapshot } from '../rtc/peerEngine';

// The viewer's session screen. Until the remote picture arrives it shows the loading layer with the
// engine's state; the picture, toolbar and input forwarding come with the remote view itself.
export default function RemoteViewScreen() {
  const { rtcState, hasStream, lowLatencyActive } = usePeerEngineSnapshot(rtcManager);
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-black" data-testid="viewer">
      {!hasStream && !lowLatencyActive && (
        <div className="flex flex-col items-center text-center" data-testid="viewer.loading">
          <LoaderCircle size={40} className="animate-spin text-blue-400" />
          <div className="mt-4 text-base font-medium text-slate-100">원격 화면 연결 중...</div>
          <div className="mt-1 text-sm text-slate-400">상대방 화면을 불러오고 있습니다</div>
          <div className="mt-3 font-mono text-xs text-slate-500">WebRTC: {rtcState}</div>
        </div>
      )}
    </div>
  );
}
