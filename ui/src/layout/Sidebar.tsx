import { useEffect, useRef, useState } from 'react';
import { BookUser, MessageSquare, Monitor, Settings, ShieldCheck, Wifi, WifiOff, type LucideIcon } from 'lucide-react';
import { useLocation, useNavigate } from 'react-router';
import { APP_VERSION } from '../lib/app';
import { clientStore, useClientStore } from '../store/clientStore';
import { chatPreviewText, unreadBadge } from './indicators';

/** The chat preview bubble disappears this long after the last remote message, in milliseconds. */
export const CHAT_PREVIEW_MS = 5000;

interface MenuEntry {
  path: string;
  label: string;
  Icon: LucideIcon;
}

const MENU: MenuEntry[] = [
  { path: '/', label: '원격 제어', Icon: Monitor },
  { path: '/address-book', label: '주소록', Icon: BookUser },
  { path: '/settings', label: '설정', Icon: Settings },
];

export interface SidebarProps {
  chatOpen: boolean;
  setChatOpen(open: boolean): void;
}

/**
 * Unread remote messages and the preview line, counted while the chat view is off. It watches the store
 * itself rather than rendered snapshots, so messages that arrive within one batch of renders each count.
 */
function useUnreadChat(chatOpen: boolean) {
  const [unread, setUnread] = useState(0);
  const [preview, setPreview] = useState<string | null>(null);
  const chatOpenRef = useRef(chatOpen);
  const previewTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    chatOpenRef.current = chatOpen;
  }, [chatOpen]);

  useEffect(() => {
    const unsubscribe = clientStore.subscribe((state, previous) => {
      if (state.chatMessages.length <= previous.chatMessages.length) return;
      const last = state.chatMessages[state.chatMessages.length - 1];
      if (!last || last.sender !== 'remote' || chatOpenRef.current) return;
      setUnread((n) => n + 1);
      const text = chatPreviewText(last);
      setPreview(text === '' ? null : text);
      if (previewTimer.current) clearTimeout(previewTimer.current);
      previewTimer.current = setTimeout(() => setPreview(null), CHAT_PREVIEW_MS);
    });
    return () => {
      unsubscribe();
      if (previewTimer.current) clearTimeout(previewTimer.current);
    };
  }, []);

  const clear = () => {
    setUnread(0);
    setPreview(null);
  };
  return { unread, preview, clear };
}

export function Sidebar({ chatOpen, setChatOpen }: SidebarProps) {
  const serverConnected = useClientStore((s) => s.serverConnected);
  const connectionStatus = useClientStore((s) => s.connectionStatus);
  const session = useClientStore((s) => s.currentSession);
  const location = useLocation();
  const navigate = useNavigate();
  const { unread, preview, clear } = useUnreadChat(chatOpen);

  return (
    <aside className="flex w-[230px] shrink-0 flex-col border-r border-white/[0.06] bg-slate-950/60 p-3" data-testid="sidebar">
      <div className="rounded-xl border border-white/[0.06] bg-slate-900/60 p-3" data-testid="sidebar.status">
        {serverConnected ? (
          <div className="flex items-start gap-2.5">
            <div className="flex size-8 items-center justify-center rounded-lg bg-emerald-500/15 text-emerald-400">
              <Wifi size={16} />
            </div>
            <div className="min-w-0">
              <div className="text-sm font-medium text-slate-100" data-testid="sidebar.status.line">
                {connectionStatus === 'connected' ? '원격 접속 중' : '서버 연결됨'}
              </div>
              <div className="text-[11px] text-slate-500">시그널링 wss</div>
            </div>
          </div>
        ) : (
          <div className="flex items-start gap-2.5">
            <div className="flex size-8 items-center justify-center rounded-lg bg-slate-500/15 text-slate-400">
              <WifiOff size={16} />
            </div>
            <div className="min-w-0">
              <div className="text-sm font-medium text-slate-300" data-testid="sidebar.status.line">
                서버 연결 중
              </div>
              <div className="text-[11px] text-slate-500">잠시만 기다려주세요</div>
            </div>
          </div>
        )}
        {session && (
          <div className="mt-2.5 flex items-center gap-2 rounded-lg bg-emerald-500/10 px-2.5 py-1.5 text-xs text-emerald-300" data-testid="sidebar.session">
            <span className="size-1.5 shrink-0 rounded-full bg-emerald-400" />
            <span className="truncate">{session.peerName}</span>
          </div>
        )}
        <div className="mt-2.5 flex items-center gap-1.5 border-t border-white/[0.06] pt-2.5 text-[11px] text-slate-500">
          <ShieldCheck size={12} className="text-emerald-500/80" />
          E2E DTLS-SRTP
        </div>
      </div>

      <nav className="mt-5">
        <div className="px-2 pb-2 text-[11px] font-semibold tracking-wide text-slate-500">메뉴</div>
        <ul className="flex flex-col gap-1">
          {MENU.map(({ path, label, Icon }) => {
            const active = !chatOpen && location.pathname === path;
            return (
              <li key={path}>
                <button
                  type="button"
                  data-testid={`sidebar.menu.${path === '/' ? 'home' : path.slice(1)}`}
                  aria-current={active ? 'page' : undefined}
                  className={`relative flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-sm transition-colors ${
                    active
                      ? 'bg-gradient-to-r from-blue-600/25 to-blue-500/5 font-medium text-white before:absolute before:inset-y-1.5 before:left-0 before:w-[3px] before:rounded-full before:bg-blue-400'
                      : 'text-slate-400 hover:bg-white/[0.04] hover:text-slate-200'
                  }`}
                  onClick={() => {
                    if (chatOpen) setChatOpen(false);
                    void navigate(path);
                  }}
                >
                  <Icon size={16} />
                  {label}
                </button>
              </li>
            );
          })}
        </ul>
      </nav>

      {session && (
        <div className="mt-5" data-testid="sidebar.sessionSection">
          <div className="px-2 pb-2 text-[11px] font-semibold tracking-wide text-slate-500">세션</div>
          <button
            type="button"
            data-testid="sidebar.chat"
            className={`relative flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-sm transition-colors ${
              chatOpen ? 'bg-violet-500/20 font-medium text-violet-200' : 'text-slate-400 hover:bg-white/[0.04] hover:text-slate-200'
            }`}
            onClick={() => {
              setChatOpen(!chatOpen);
              clear();
            }}
          >
            <MessageSquare size={16} />
            채팅
            {unread > 0 && (
              <span data-testid="sidebar.chat.unread" className="ml-auto flex h-4 min-w-4 animate-pulse items-center justify-center rounded-full bg-red-500 px-1 text-[10px] font-bold text-white">
                {unreadBadge(unread)}
              </span>
            )}
          </button>
          {preview !== null && !chatOpen && (
            <div className="mt-1.5 rounded-lg border border-violet-500/20 bg-violet-500/10 px-2.5 py-1.5 text-xs" data-testid="sidebar.chat.preview">
              <div className="truncate font-medium text-violet-200">{session.peerName}</div>
              <div className="truncate text-slate-300">{preview}</div>
            </div>
          )}
        </div>
      )}

      <div className="mt-auto px-2 pt-4 text-[11px] text-slate-600">Kavendel Lite v{APP_VERSION}</div>
    </aside>
  );
}
