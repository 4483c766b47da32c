import { lazy, Suspense, useEffect, useMemo, useRef } from 'react';
import { HashRouter, Navigate, Route, Routes, useNavigate } from 'react-router';
import { ConnectionFlow } from './flow/connectionFlow';
import { IncomingRequestDialog } from './flow/IncomingRequestDialog';
import { OverlaySync } from './flow/OverlaySync';
import { HomeScreen } from './home/HomeScreen';
import { MainLayout } from './layout/MainLayout';
import { ToastContainer } from './notifications/ToastContainer';
import { notifyBoth, toastError, toastInfo, toastSuccess, toastWarning } from './notifications/notificationStore';
import { platform } from './platform/adapter';
import { rtcManager } from './rtc/rtcManager';
import { useSignaling } from './signaling/facade';
import { clientStore, useClientStore } from './store/clientStore';

const AddressBookScreen = lazy(() => import('./addressbook/AddressBookScreen'));
const SettingsScreen = lazy(() => import('./settings/SettingsScreen'));
const RemoteViewScreen = lazy(() => import('./viewer/RemoteViewScreen'));

/** The splash fades for 0.22 s (style sheet) and is removed after this many milliseconds. */
export const SPLASH_REMOVE_MS = 260;

export function dismissBootSplash(doc: Document = document): void {
  const splash = doc.getElementById('boot-splash');
  if (!splash || splash.classList.contains('hide')) return;
  splash.classList.add('hide');
  setTimeout(() => splash.remove(), SPLASH_REMOVE_MS);
}

function browserStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function Shell() {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  useEffect(() => {
    navigateRef.current = navigate;
  });

  // The flow outlives re-renders; its signaling operations go to the one shared client.
  const flowRef = useRef<ConnectionFlow | null>(null);
  const signaling = useSignaling((message) => flowRef.current?.handleSignaling(message));
  const flow = useMemo(
    () =>
      new ConnectionFlow({
        store: clientStore,
        signaling,
        engine: rtcManager,
        platform,
        toasts: { success: toastSuccess, error: toastError, warning: toastWarning, info: toastInfo, notifyBoth },
        navigate: (path) => void navigateRef.current(path),
        storage: browserStorage(),
        now: Date.now,
      }),
    [signaling],
  );
  flowRef.current = flow;

  useEffect(() => dismissBootSplash(), []);
  useEffect(() => rtcManager.onEvent((name, payload) => flow.handleEngineEvent(name, payload)), [flow]);

  const incomingRequest = useClientStore((s) => s.incomingRequest);
  return (
    <>
      <Suspense fallback={<div className="fixed inset-0 bg-black" data-testid="route.loading" />}>
        <Routes>
          <Route element={<MainLayout />}>
            <Route path="/" element={<HomeScreen />} />
            <Route path="/address-book" element={<AddressBookScreen />} />
            <Route path="/settings" element={<SettingsScreen />} />
          </Route>
          <Route path="/viewer" element={<RemoteViewScreen />} />
          <Route path="*" element={<Navigate to="/" replace />} />
        </Routes>
      </Suspense>
      <ToastContainer />
      <IncomingRequestDialog request={incomingRequest} onAccept={(r) => flow.accept(r)} onReject={(r) => flow.reject(r)} />
      {platform.isDesktop && <OverlaySync engine={rtcManager} adapter={platform} />}
    </>
  );
}

export function App() {
  return (
    <HashRouter>
      <Shell />
    </HashRouter>
  );
}
