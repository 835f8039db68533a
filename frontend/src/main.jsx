import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './panel.css';

// Stand-in until the clip panel lands: proves the panel's build, its script file and style sheet are served.
function Panel() {
  return <main className="panel">Larkspurnote</main>;
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <Panel />
  </StrictMode>,
);
