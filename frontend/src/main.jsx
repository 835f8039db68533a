import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App.jsx';
import { installGlobalErrorHandlers } from './pageLog.js';
import './variables.css';
import './panel.css';

installGlobalErrorHandlers('main');
createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
