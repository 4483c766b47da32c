import { useEffect, useRef, useState } from 'react';
import { Ban, Check, Clock, Monitor, ShieldCheck, User } from 'lucide-react';
import { displayId } from '../lib/ids';
import type { IncomingRequest } from '../store/types';

/** Seconds the host's user has to answer before the request is rejected. */
export const REQUEST_COUNTDOWN_SECS = 30;

/**
 * Counts down from 30 while a request is shown, restarting whenever the request is replaced, and calls
 * onExpire with the request once it reaches 0 while still on screen.
 */
export function useRequestCountdown(request: IncomingRequest | null, onExpire: (request: IncomingRequest) => void): number {
  const [remaining, setRemaining] = useState(REQUEST_COUNTDOWN_SECS);
  const expireRef = useRef(onExpire);
  useEffect(() => {
    expireRef.current = onExpire;
  });
  useEffect(() => {
    if (!request) return undefined;
    let left = REQUEST_COUNTDOWN_SECS;
    setRemaining(left);
    const timer = setInterval(() => {
      left -= 1;
      setRemaining(left);
      if (left <= 0) {
        clearInterval(timer);
        expireRef.current(request);
      }
    }, 1000);
    return () => clearInterval(timer);
  }, [request]);
  return remaining;
}

export interface IncomingRequestDialogProps {
  request: IncomingRequest | null;
  onAccept(request: IncomingRequest): void;
  onReject(request: IncomingRequest): void;
}

export function IncomingRequestDialog({ request, onAccept, onReject }: IncomingRequestDialogProps) {
  const remaining = useRequestCountdown(request, onReject);
  if (!request) return null;
  const { fromInfo } = request;
  return (
    <div
      className="fixed inset-0 z-[100] flex items-center justify-center bg-black/60 backdrop-blur-sm"
      data-testid="request.backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onReject(request);
      }}
    >
      <div role="dialog" aria-modal="true" aria-labelledby="request-title" data-testid="request.dialog" className="kvn-pop-in w-[440px] max-w-[calc(100vw-32px)] overflow-hidden rounded-2xl border border-white/10 bg-slate-900/95 shadow-2xl shadow-black/60">
        <div className="h-1 bg-white/5">
          <div
            className="h-full bg-gradient-to-r from-violet-500 to-blue-500 transition-[width] duration-1000 ease-linear"
            style={{ width: `${(Math.max(remaining, 0) / REQUEST_COUNTDOWN_SECS) * 100}%` }}
            data-testid="request.progress"
          />
        </div>
        <div className="p-6">
          <div className="flex items-start gap-3.5">
            <div className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-violet-500/15 text-violet-400 ring-1 ring-violet-500/30">
              <Monitor size={22} />
            </div>
            <div className="min-w-0 flex-1">
              <h2 id="request-title" className="text-base font-semibold text-white">원격 접속 요청</h2>
              <p className="mt-0.5 text-xs text-slate-400">다른 장치에서 접속을 요청했습니다</p>
            </div>
            <div className="flex items-center gap-1 rounded-lg bg-amber-500/10 px-2 py-1 font-mono text-sm font-semibold text-amber-400" data-testid="request.countdown">
              <Clock size={14} />
              {remaining}s
            </div>
          </div>

          <div className="mt-5 rounded-xl border border-white/5 bg-slate-950/60 p-4">
            <div className="flex items-center gap-3">
              <div className="flex size-9 items-center justify-center rounded-full bg-slate-800 text-slate-300">
                <User size={18} />
              </div>
              <div className="min-w-0">
                <div className="truncate text-sm font-medium text-slate-100" data-testid="request.hostname">
                  {fromInfo.hostname || '알 수 없는 장치'}
                </div>
                <div className="font-mono text-xs text-slate-400" data-testid="request.fromId">
                  ID: {displayId(request.fromId)}
                </div>
              </div>
            </div>
            <div className="mt-3 grid grid-cols-2 gap-2 text-xs text-slate-400">
              <div className="truncate rounded-lg bg-white/[0.03] px-2.5 py-1.5">{fromInfo.platform || 'Unknown'}</div>
              <div className="truncate rounded-lg bg-white/[0.03] px-2.5 py-1.5 font-mono">{fromInfo.ip || 'Unknown IP'}</div>
            </div>
          </div>

          <div className="mt-3 flex items-center gap-2 text-xs text-emerald-400/90">
            <ShieldCheck size={14} />
            E2E 암호화로 보호된 연결입니다
          </div>

          <div className="mt-5 grid grid-cols-2 gap-3">
            <button
              type="button"
              data-testid="request.reject"
              className="flex items-center justify-center gap-2 rounded-xl border border-red-500/30 bg-red-500/10 py-2.5 text-sm font-semibold text-red-400 transition-colors hover:bg-red-500/20"
              onClick={() => onReject(request)}
            >
              <Ban size={16} />
              거절
            </button>
            <button
              type="button"
              data-testid="request.accept"
              className="flex items-center justify-center gap-2 rounded-xl bg-gradient-to-r from-blue-500 to-blue-600 py-2.5 text-sm font-semibold text-white shadow-lg shadow-blue-600/25 transition-colors hover:from-blue-400 hover:to-blue-500"
              onClick={() => onAccept(request)}
            >
              <Check size={16} />
              수락
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
