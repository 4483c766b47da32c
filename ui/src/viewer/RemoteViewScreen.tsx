import {
  ArrowLeft,
  Expand,
  Folder,
  FolderOpen,
  Layers,
  LoaderCircle,
  Maximize,
  MessageSquare,
  Minimize,
  Monitor,
  Signal,
  X,
} from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type PointerEvent, type WheelEvent } from 'react';
import { useNavigate } from 'react-router';
import { toastInfo } from '../notifications/notificationStore';
import type { InputEvent } from '../protocol/inputEvent';
import type { RtcManager } from '../rtc/engine';
import { rtcManager } from '../rtc/rtcManager';
import { useWebRTC } from '../rtc/useWebRTC';
import { signalingOperations, signalingClient } from '../signaling/facade';
import { clientStore, useClientStore } from '../store/clientStore';
import { isQuality, type Quality } from '../stats/stats';
import { elapsedText, FIT_MODE_KEY, FIT_MODES, mapPointer, readFitMode, type FitMode } from './pointerMapping';

/** The host answers with its monitor list; ask this long after the connection is up, in milliseconds. */
export const MONITOR_LIST_DELAY_MS = 2000;
/** How long the newest chat preview stays, in milliseconds. */
export const CHAT_PREVIEW_MS = 4000;

type Panel = 'chat' | 'file' | null;

interface PendingMove {
  nx: number;
  ny: number;
  x: number;
  y: number;
}

function browserStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const QUALITY_OPTIONS: readonly [Quality, string][] = [
  ['auto', '자동'],
  ['high', '고화질'],
  ['medium', '중간'],
  ['low', '저화질'],
];

const PICTURE_FIT: Readonly<Record<FitMode, string>> = {
  contain: 'max-h-full max-w-full object-contain',
  cover: 'h-full w-full object-cover',
  fill: 'h-full w-full object-fill',
};

function latencyColour(ms: number): string {
  if (ms < 50) return 'text-emerald-400';
  if (ms < 100) return 'text-amber-400';
  return 'text-red-400';
}

export interface RemoteViewScreenProps {
  engine?: RtcManager;
}

// The viewer's session screen: toolbar, the remote picture and the input forwarding over it.
export default function RemoteViewScreen({ engine = rtcManager }: RemoteViewScreenProps) {
  const rtc = useWebRTC(engine);
  const navigate = useNavigate();
  const session = useClientStore((s) => s.currentSession);
  const chatMessages = useClientStore((s) => s.chatMessages);

  const [fitMode, setFitMode] = useState<FitMode>(() => readFitMode(browserStorage()));
  const [panel, setPanel] = useState<Panel>(null);
  const [selectedMonitor, setSelectedMonitor] = useState(0);
  const [unread, setUnread] = useState(0);
  const [preview, setPreview] = useState<string | null>(null);
  const [fullScreen, setFullScreen] = useState(false);
  const [elapsed, setElapsed] = useState('0:00');
  const [dropping, setDropping] = useState(false);
  const [quality, setQualityChoice] = useState<Quality>('auto');

  const areaRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const pendingMove = useRef<PendingMove | null>(null);
  const frameRequest = useRef<number | null>(null);
  const buttonHeld = useRef(false);

  const sendInput = useCallback((event: InputEvent) => engine.sendInput(event), [engine]);

  // Hand the elements to the engine; it attaches the remote stream (or the low-latency decoder).
  useEffect(() => {
    engine.bindVideo(videoRef.current);
    engine.bindCanvas(canvasRef.current);
    return () => {
      engine.bindVideo(null);
      engine.bindCanvas(null);
    };
  }, [engine]);

  useEffect(() => {
    if (!rtc.isConnected) return;
    const timer = setTimeout(() => engine.requestMonitorList(), MONITOR_LIST_DELAY_MS);
    return () => clearTimeout(timer);
  }, [rtc.isConnected, engine]);

  const startedAt = session?.startedAt;
  useEffect(() => {
    if (startedAt === undefined) return;
    const timer = setInterval(() => setElapsed(elapsedText(Date.now() - startedAt)), 1000);
    return () => clearInterval(timer);
  }, [startedAt]);

  useEffect(
    () => () => {
      if (frameRequest.current !== null) cancelAnimationFrame(frameRequest.current);
    },
    [],
  );

  // Chat counter and preview: only messages that arrive while the chat panel is closed count.
  const seenMessages = useRef(chatMessages.length);
  const panelRef = useRef<Panel>(panel);
  panelRef.current = panel;
  const previewTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const grew = chatMessages.length > seenMessages.current;
    seenMessages.current = chatMessages.length;
    const last = chatMessages.at(-1);
    if (!grew || !last || last.sender !== 'remote' || panelRef.current === 'chat') return;
    setUnread((n) => n + 1);
    if (!last.text) return;
    setPreview(last.text);
    if (previewTimer.current !== null) clearTimeout(previewTimer.current);
    previewTimer.current = setTimeout(() => {
      previewTimer.current = null;
      setPreview(null);
    }, CHAT_PREVIEW_MS);
  }, [chatMessages]);
  useEffect(
    () => () => {
      if (previewTimer.current !== null) clearTimeout(previewTimer.current);
    },
    [],
  );

  // Ctrl+Alt+digit anywhere in the window picks a known monitor.
  const monitorCount = rtc.monitors.length;
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!event.ctrlKey || !event.altKey) return;
      const match = /^Digit([1-9])$/.exec(event.code) ?? /^([1-9])$/.exec(event.key);
      if (!match?.[1]) return;
      const digit = Number(match[1]);
      if (digit > monitorCount) return;
      event.preventDefault();
      engine.requestMonitorSwitch(digit - 1);
      setSelectedMonitor(digit - 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [engine, monitorCount]);

  const pictureElement = (): HTMLVideoElement | HTMLCanvasElement | null => (rtc.lowLatRendering ? canvasRef.current : videoRef.current);

  const positionOf = (clientX: number, clientY: number): PendingMove | null => {
    const element = pictureElement();
    if (!element) return null;
    const rect = element.getBoundingClientRect();
    const sourceWidth = element instanceof HTMLCanvasElement ? element.width : element.videoWidth;
    const sourceHeight = element instanceof HTMLCanvasElement ? element.height : element.videoHeight;
    return mapPointer(clientX, clientY, rect, sourceWidth, sourceHeight);
  };

  const flushMove = () => {
    const move = pendingMove.current;
    pendingMove.current = null;
    if (move) sendInput({ eventType: 'mousemove', ...move, button: 0 });
  };

  const onPointerDown = (event: PointerEvent) => {
    event.preventDefault();
    buttonHeld.current = true;
    const position = positionOf(event.clientX, event.clientY);
    flushMove();
    if (position) sendInput({ eventType: 'mousedown', ...position, button: event.button });
  };

  const onPointerUp = (event: PointerEvent) => {
    buttonHeld.current = false;
    const position = positionOf(event.clientX, event.clientY);
    flushMove();
    if (position) sendInput({ eventType: 'mouseup', ...position, button: event.button });
  };

  const onPointerMove = (event: PointerEvent) => {
    if (buttonHeld.current) {
      // Drags keep their shape: every coalesced sample goes out at once, in order.
      const coalesced = event.nativeEvent.getCoalescedEvents?.() ?? [];
      const samples = coalesced.length > 0 ? coalesced : [event];
      for (const sample of samples) {
        const position = positionOf(sample.clientX, sample.clientY);
        if (position) sendInput({ eventType: 'mousemove', ...position, button: 0 });
      }
      return;
    }
    const position = positionOf(event.clientX, event.clientY);
    if (!position) return;
    pendingMove.current = position;
    if (frameRequest.current === null) {
      frameRequest.current = requestAnimationFrame(() => {
        frameRequest.current = null;
        flushMove();
      });
    }
  };

  const onWheel = (event: WheelEvent) => sendInput({ eventType: 'wheel', deltaX: event.deltaX, deltaY: event.deltaY });

  const onKey = (event: KeyboardEvent) => {
    event.preventDefault();
    sendInput({ eventType: event.type === 'keydown' ? 'keydown' : 'keyup', key: event.key, code: event.code });
  };

  const onDragOver = (event: DragEvent) => {
    if (!Array.from(event.dataTransfer.types).includes('Files')) return;
    event.preventDefault();
    setDropping(true);
  };

  const onDragLeave = (event: DragEvent) => {
    if (event.target === event.currentTarget) setDropping(false);
  };

  const onDrop = async (event: DragEvent) => {
    event.preventDefault();
    setDropping(false);
    for (const file of Array.from(event.dataTransfer.files)) {
      try {
        await engine.sendFileFromPicker(file);
      } catch (error) {
        toastInfo('전송 실패', `${file.name}: ${error instanceof Error ? error.message : String(error)}`);
      }
    }
  };

  const cycleFit = () => {
    const next = FIT_MODES[fitMode].next;
    setFitMode(next);
    try {
      browserStorage()?.setItem(FIT_MODE_KEY, next);
    } catch {
      // the mode still applies for this screen
    }
  };

  const toggleFullScreen = () => {
    if (document.fullscreenElement) {
      setFullScreen(false);
      document.exitFullscreen?.().catch(() => undefined);
    } else {
      setFullScreen(true);
      document.documentElement.requestFullscreen?.().catch(() => undefined);
    }
  };

  const togglePanel = (next: Exclude<Panel, null>) => {
    setPanel((current) => (current === next ? null : next));
    if (next === 'chat') {
      setUnread(0);
      setPreview(null);
    }
  };

  const disconnect = () => {
    engine.disconnect();
    if (session) signalingOperations(signalingClient, clientStore).disconnectSession(session.sessionId);
    const state = clientStore.getState();
    state.setConnectionStatus('disconnected');
    state.setCurrentSession(null);
    void navigate('/');
  };

  const latencyMs = session?.latencyMs ?? 0;
  const fps = session?.fps ?? 0;
  const bandwidthMbps = session?.bandwidthMbps ?? 0;
  const showVideo = rtc.hasStream && !rtc.lowLatRendering;
  const button = 'flex items-center gap-1 rounded-md px-2 py-1 text-xs text-slate-200 hover:bg-white/10';

  return (
    <div className="fixed inset-0 flex flex-col bg-black text-slate-100" data-testid="viewer">
      <div className="flex h-11 shrink-0 items-center justify-between gap-3 border-b border-white/10 bg-[#020617]/80 px-3 backdrop-blur" data-testid="viewer.toolbar">
        <div className="flex min-w-0 items-center gap-2">
          <button type="button" className={button} title="접속 종료" onClick={disconnect} data-testid="viewer.back">
            <ArrowLeft size={16} />
          </button>
          <span className={`h-2 w-2 rounded-full ${rtc.hasStream ? 'bg-emerald-400' : 'animate-pulse bg-amber-400'}`} data-testid="viewer.status" />
          <span className="max-w-[120px] truncate text-sm font-medium" data-testid="viewer.peer">
            {session?.peerName || '원격 접속'}
          </span>
          <span className="font-mono text-xs text-slate-400" data-testid="viewer.elapsed">
            {elapsed}
          </span>
        </div>

        <div className="flex items-center gap-1">
          <div className="relative">
            <button type="button" className={button} onClick={() => togglePanel('chat')} data-testid="viewer.chat">
              <MessageSquare size={14} /> 채팅
            </button>
            {unread > 0 && (
              <span className="absolute -right-1 -top-1 animate-pulse rounded-full bg-red-500 px-1 text-[10px] font-bold" data-testid="viewer.unread">
                {unread > 9 ? '9+' : unread}
              </span>
            )}
            {preview !== null && panel !== 'chat' && (
              <div className="absolute left-0 top-9 z-20 w-56 rounded-lg border border-white/10 bg-slate-900 p-2 shadow-lg" data-testid="viewer.preview">
                <div className="text-[11px] font-semibold text-blue-300">새 메시지</div>
                <div className="truncate text-xs text-slate-200">{preview}</div>
              </div>
            )}
          </div>
          <button type="button" className={button} onClick={() => togglePanel('file')} data-testid="viewer.files">
            <Folder size={14} /> 파일
          </button>
          {rtc.monitors.length > 1 && (
            <div className="flex items-center gap-1" data-testid="viewer.monitors">
              <Monitor size={14} className="text-slate-400" />
              {rtc.monitors.map((monitor) => (
                <button
                  type="button"
                  key={monitor.index}
                  title={`${monitor.name} (${monitor.width}x${monitor.height})`}
                  className={`rounded px-1.5 text-xs ${monitor.index === selectedMonitor ? 'bg-blue-600 text-white' : 'text-slate-300 hover:bg-white/10'}`}
                  onClick={() => {
                    engine.requestMonitorSwitch(monitor.index);
                    setSelectedMonitor(monitor.index);
                  }}
                  data-testid={`viewer.monitor.${monitor.index}`}
                >
                  {monitor.index + 1}
                </button>
              ))}
            </div>
          )}
          <select
            className="rounded-md border border-white/10 bg-slate-900 px-1 py-0.5 text-xs"
            value={quality}
            onChange={(event) => {
              const value = event.target.value;
              if (!isQuality(value)) return;
              setQualityChoice(value);
              void engine.setQuality(value);
            }}
            data-testid="viewer.quality"
          >
            {QUALITY_OPTIONS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          <button type="button" className={button} title="화면 표시 모드 (맞춤 → 채움 → 늘림)" onClick={cycleFit} data-testid="viewer.fit">
            <Expand size={14} /> {FIT_MODES[fitMode].label}
          </button>
          <button type="button" className={button} title="전체화면" onClick={toggleFullScreen} data-testid="viewer.fullscreen">
            {fullScreen ? <Minimize size={14} /> : <Maximize size={14} />}
          </button>
        </div>

        <div className="flex items-center gap-3 text-xs">
          {rtc.isConnected && (
            <>
              <span className={`flex items-center gap-1 ${latencyColour(latencyMs)}`} title="round-trip 지연" data-testid="viewer.latency">
                <Signal size={12} />
                {latencyMs}ms
              </span>
              <span className="flex items-center gap-1 text-slate-300" title="초당 프레임" data-testid="viewer.fps">
                <Layers size={12} />
                {fps}fps
              </span>
              {bandwidthMbps > 0 && (
                <span className="text-slate-300" title="현재 대역폭 (적응 비트레이트)" data-testid="viewer.bandwidth">
                  {bandwidthMbps.toFixed(1)}Mbps
                </span>
              )}
            </>
          )}
          <span className={rtc.dcState === 'open' ? 'text-emerald-400' : 'text-amber-400'} data-testid="viewer.dc">
            DC:{rtc.dcState}
          </span>
          <button type="button" className="flex items-center gap-1 rounded-md bg-red-600 px-2 py-1 text-xs font-medium text-white hover:bg-red-500" onClick={disconnect} data-testid="viewer.disconnect">
            <X size={14} /> 종료
          </button>
        </div>
      </div>

      <div className="flex min-h-0 flex-1">
        <div
          ref={areaRef}
          tabIndex={0}
          className="relative flex min-w-0 flex-1 items-center justify-center overflow-hidden bg-black outline-none"
          onKeyDown={onKey}
          onKeyUp={onKey}
          onClick={() => areaRef.current?.focus()}
          onContextMenu={(event) => event.preventDefault()}
          onDragOver={onDragOver}
          onDragEnter={onDragOver}
          onDragLeave={onDragLeave}
          onDrop={(event) => void onDrop(event)}
          data-testid="viewer.area"
        >
          <video
            ref={videoRef}
            autoPlay
            playsInline
            muted
            disablePictureInPicture
            controlsList="nodownload nofullscreen noremoteplayback"
            className={`${PICTURE_FIT[fitMode]} cursor-none ${showVideo ? '' : 'hidden'}`}
            onPointerDown={onPointerDown}
            onPointerUp={onPointerUp}
            onPointerMove={onPointerMove}
            onWheel={onWheel}
            data-testid="viewer.video"
          />
          <canvas
            ref={canvasRef}
            className={`${PICTURE_FIT[fitMode]} cursor-none ${rtc.lowLatRendering ? '' : 'hidden'}`}
            onPointerDown={onPointerDown}
            onPointerUp={onPointerUp}
            onPointerMove={onPointerMove}
            onWheel={onWheel}
            data-testid="viewer.canvas"
          />
          {!rtc.hasStream && !rtc.lowLatencyActive && (
            <div className="absolute flex flex-col items-center text-center" data-testid="viewer.loading">
              <LoaderCircle size={40} className="animate-spin text-blue-400" />
              <div className="mt-4 text-base font-medium text-slate-100">원격 화면 연결 중...</div>
              <div className="mt-1 text-sm text-slate-400">상대방 화면을 불러오고 있습니다</div>
              <div className="mt-3 font-mono text-xs text-slate-500">WebRTC: {rtc.rtcState}</div>
            </div>
          )}
          {dropping && (
            <div className="pointer-events-none absolute inset-4 flex flex-col items-center justify-center rounded-xl border-2 border-dashed border-blue-500 bg-blue-500/10" data-testid="viewer.drop">
              <FolderOpen size={40} className="text-blue-400" />
              <div className="mt-2 text-sm font-medium">파일을 떨어뜨려 전송</div>
              <div className="text-xs text-slate-400">여러 파일 가능</div>
            </div>
          )}
        </div>
        {panel !== null && (
          <aside className="flex w-80 shrink-0 flex-col border-l border-white/10 bg-slate-950" data-testid={`viewer.panel.${panel}`}>
            <div className="flex items-center justify-between border-b border-white/10 px-3 py-2 text-sm font-medium">
              {panel === 'chat' ? '채팅' : '파일'}
              <button type="button" className={button} onClick={() => setPanel(null)} data-testid="viewer.panel.close">
                <X size={14} />
              </button>
            </div>
          </aside>
        )}
      </div>
    </div>
  );
}
