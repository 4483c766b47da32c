import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

// Deployment endpoints come from the same file the native build reads, so both halves agree.
const deployment = JSON.parse(
  readFileSync(fileURLToPath(new URL('../config/deployment.json', import.meta.url)), 'utf8'),
) as Record<string, unknown>;

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  define: {
    __KVN_DEPLOYMENT__: JSON.stringify({
      signalingUrl: deployment['signalingUrl'],
      turnCredentialUrl: deployment['turnCredentialUrl'],
      stunHosts: deployment['stunHosts'],
      releasesUrl: deployment['releasesUrl'],
      webSite: deployment['webSite'],
    }),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    rollupOptions: {
      input: {
        main: fileURLToPath(new URL('./index.html', import.meta.url)),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
