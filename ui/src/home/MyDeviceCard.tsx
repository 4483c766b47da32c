import { useRef, useState } from 'react';
import { Copy, Eye, EyeOff, Laptop, RefreshCw } from 'lucide-react';
import { Link } from 'react-router';
import { stripWhitespace } from '../lib/ids';
import { useCopyToClipboard } from '../lib/useCopyToClipboard';
import { useClientStore } from '../store/clientStore';
import { Card, FieldLabel } from './Card';

/** How long "복사됨!" stays after copying the ID, in milliseconds. */
export const CARD_COPIED_MS = 2000;
/** Longest password the editor accepts, in characters. */
export const MAX_PASSWORD_CHARS = 64;
const MASK = '••••••••';

function PasswordEditor({ initial, onCommit, onCancel }: { initial: string; onCommit(value: string): void; onCancel(): void }) {
  const [text, setText] = useState(initial);
  // Escape unmounts the input, which also blurs it; the blur must not store what Escape discarded.
  const finished = useRef(false);
  const finish = (store: boolean) => {
    if (finished.current) return;
    finished.current = true;
    if (store) onCommit(text);
    else onCancel();
  };
  return (
    <input
      autoFocus
      data-testid="device.password.input"
      value={text}
      maxLength={MAX_PASSWORD_CHARS}
      autoComplete="off"
      spellCheck={false}
      className="w-full rounded-lg border border-emerald-500/40 bg-slate-950/70 px-3 py-2 font-mono text-lg tracking-wider text-slate-50 outline-none ring-2 ring-emerald-500/20"
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') finish(true);
        else if (event.key === 'Escape') finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}

export function MyDeviceCard() {
  const myId = useClientStore((s) => s.myId);
  const myPassword = useClientStore((s) => s.myPassword);
  const unattendedOn = useClientStore((s) => s.settings.allowUnattended);
  const setMyPassword = useClientStore((s) => s.setMyPassword);
  const refreshPassword = useClientStore((s) => s.refreshPassword);
  const [revealed, setRevealed] = useState(false);
  const [editing, setEditing] = useState(false);
  const { copied, copy } = useCopyToClipboard(CARD_COPIED_MS);
  const copyId = () => copy(stripWhitespace(myId));

  return (
    <Card
      testId="home.device"
      accent="emerald"
      Icon={Laptop}
      title="내 장치"
      subtitle="이 컴퓨터에 원격 접속 허용"
      badge={
        <span className="flex items-center gap-1.5 rounded-full border border-emerald-500/25 bg-emerald-500/10 px-2 py-0.5 text-[11px] font-medium text-emerald-400">
          <span className="size-1.5 rounded-full bg-emerald-400" />
          활성
        </span>
      }
    >
      <FieldLabel>내 ID</FieldLabel>
      <div className="flex items-center gap-2">
        <div className="flex-1 select-all font-mono text-3xl font-semibold tracking-[0.08em] text-slate-50" data-testid="device.id">
          {myId}
        </div>
        <div className="relative">
          <button
            type="button"
            title="ID 복사"
            data-testid="device.copy"
            className="flex size-9 items-center justify-center rounded-lg border border-white/10 bg-white/[0.03] text-slate-300 hover:bg-white/[0.08]"
            onClick={() => void copyId()}
          >
            <Copy size={16} />
          </button>
          {copied && (
            <span className="kvn-pop-in absolute -top-8 left-1/2 -translate-x-1/2 whitespace-nowrap rounded-md bg-emerald-500 px-2 py-0.5 text-[11px] font-semibold text-white shadow" data-testid="device.copied">
              복사됨!
            </span>
          )}
        </div>
      </div>

      <div className="mt-5">
        <FieldLabel>무인 접속 비밀번호</FieldLabel>
        <div className="flex items-center gap-2">
          <div className="min-w-0 flex-1">
            {editing ? (
              <PasswordEditor
                initial={myPassword}
                onCommit={(value) => {
                  setEditing(false);
                  // An empty password could admit no one and would still show as eight bullets: keep the old one.
                  if (value !== '' && value !== myPassword) setMyPassword(value);
                }}
                onCancel={() => setEditing(false)}
              />
            ) : (
              <button
                type="button"
                title="클릭하여 수정"
                data-testid="device.password"
                className="w-full truncate rounded-lg border border-white/10 bg-slate-950/50 px-3 py-2 text-left font-mono text-lg tracking-wider text-slate-100 hover:border-emerald-500/30"
                onClick={() => setEditing(true)}
              >
                {revealed ? myPassword : MASK}
              </button>
            )}
          </div>
          <button
            type="button"
            title={revealed ? '비밀번호 숨기기' : '비밀번호 보기'}
            data-testid="device.reveal"
            className="flex size-9 shrink-0 items-center justify-center rounded-lg border border-white/10 bg-white/[0.03] text-slate-300 hover:bg-white/[0.08]"
            onClick={() => setRevealed((r) => !r)}
          >
            {revealed ? <EyeOff size={16} /> : <Eye size={16} />}
          </button>
          <button
            type="button"
            title="비밀번호 재생성"
            data-testid="device.refresh"
            className="flex size-9 shrink-0 items-center justify-center rounded-lg border border-white/10 bg-white/[0.03] text-slate-300 hover:bg-white/[0.08]"
            onClick={refreshPassword}
          >
            <RefreshCw size={16} />
          </button>
        </div>
        {unattendedOn ? (
          <p className="mt-2 text-[11px] leading-relaxed text-slate-500" data-testid="device.caption">
            이 비밀번호를 입력하면 수락 없이 바로 접속됩니다. 클릭하여 직접 수정 가능.
          </p>
        ) : (
          <p className="mt-2 text-[11px] leading-relaxed text-slate-500" data-testid="device.caption">
            무인 접속이 꺼져 있어 지금은 이 비밀번호로 접속할 수 없습니다.{' '}
            <Link to="/settings" className="text-emerald-400/90 underline-offset-2 hover:underline">
              설정 › 보안
            </Link>
            에서 켜면 수락 없이 바로 접속됩니다. 클릭하여 직접 수정 가능.
          </p>
        )}
      </div>
    </Card>
  );
}
