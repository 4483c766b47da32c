import { useEffect } from 'react';

// Placeholder root until the connection flow lands: removes the boot splash once mounted.
export function App() {
  useEffect(() => {
    document.getElementById('boot-splash')?.remove();
  }, []);
  return (
    <main className="flex h-screen items-center justify-center bg-[#0b0d12] text-[#e6e8ee]" data-testid="app.root">
      Kavendel Lite
    </main>
  );
}
