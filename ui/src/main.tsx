import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
// The adapter decides the runtime before anything else in the page reads it.
import './platform/adapter';
import { App } from './App';

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
