import { lazy, Suspense, useEffect, useState } from 'react';
import { Outlet } from 'react-router';
import { useClientStore } from '../store/clientStore';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';

const ChatScreen = lazy(() => import('../chat/ChatScreen'));

export function MainLayout() {
  const hasSession = useClientStore((s) => s.currentSession !== null);
  const [chatOpen, setChatOpen] = useState(false);
  useEffect(() => {
    if (!hasSession) setChatOpen(false);
  }, [hasSession]);

  return (
    <div className="flex h-screen flex-col bg-[#020617] text-slate-200">
      <TitleBar />
      <div className="flex min-h-0 flex-1">
        <Sidebar chatOpen={chatOpen} setChatOpen={setChatOpen} />
        <main className="min-w-0 flex-1 overflow-auto p-6" data-testid="layout.content">
          {chatOpen && hasSession ? (
            <Suspense fallback={null}>
              <ChatScreen />
            </Suspense>
          ) : (
            <Outlet />
          )}
        </main>
      </div>
    </div>
  );
}
