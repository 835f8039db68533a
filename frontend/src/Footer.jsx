// Below the list: how many clips are shown (and pinned), and the two-step clear of the unpinned history.
import { useEffect, useRef, useState } from 'react';
import { t } from './locale.js';

export const CONFIRM_CLEAR_MS = 3000;

export function Footer({ store, clips, typeFilter }) {
  const pinned = clips.filter((clip) => clip.is_pinned).length;
  const [confirming, setConfirming] = useState(false);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);

  const onClear = () => {
    clearTimeout(timer.current);
    if (confirming) {
      setConfirming(false);
      store.clearHistory();
      return;
    }
    setConfirming(true);
    timer.current = setTimeout(() => setConfirming(false), CONFIRM_CLEAR_MS);
  };

  return (
    <footer className="footer">
      <span className="counts">
        {t('panel.footer.clipCount', { count: clips.length })}
        {pinned > 0 && typeFilter !== 'pinned' && ` ${t('panel.footer.pinnedCount', { count: pinned })}`}
      </span>
      {typeFilter === null && (
        <button type="button" className={confirming ? 'clear confirming' : 'clear'} onClick={onClear}>
          {t(confirming ? 'panel.footer.confirmClear' : 'panel.footer.clearAll')}
        </button>
      )}
    </footer>
  );
}
