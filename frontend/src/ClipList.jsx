// One horizontally scrolling row of cards, laid out from the start side (the right in a right-to-left language);
// only the cards in view and a few on each side exist.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isolatedLtr, shortcutText } from '../public/keys.js';
import { ClipCard } from './ClipCard.jsx';
import { EmptyPicture } from './icons.jsx';
import { t } from './locale.js';

export const CARD_WIDTH = 240;
const GAP = 12;
const EDGE = 12;
const STRIDE = CARD_WIDTH + GAP;
const OVERSCAN = 5;
const PANEL_HOTKEY = 'Shift+CmdOrCtrl+V';

// The first and last index of the cards that exist for a row scrolled `scrolled` pixels from its start and `width`
// wide.
export function cardRange(scrolled, width, count) {
  // Card i covers [EDGE + i * STRIDE, EDGE + i * STRIDE + CARD_WIDTH), and EDGE + CARD_WIDTH is one STRIDE.
  const firstInView = Math.floor(scrolled / STRIDE);
  const lastInView = Math.ceil((scrolled + width - EDGE) / STRIDE) - 1;
  const first = Math.max(0, firstInView - OVERSCAN);
  const last = Math.min(count - 1, lastInView + OVERSCAN);
  return [first, last];
}

export const cardOffset = (index) => EDGE + index * STRIDE;

// The row's scroll position counted from its start side: a right-to-left row scrolls to negative scrollLeft.
const isRightToLeft = (element) => element.ownerDocument.documentElement.dir === 'rtl';
const scrolledFromStart = (element) => (isRightToLeft(element) ? -element.scrollLeft : element.scrollLeft);
const toScrollLeft = (element, fromStart) => (isRightToLeft(element) ? -fromStart : fromStart);

function useRowViewport(row) {
  const [viewport, setViewport] = useState({ scrolled: 0, width: 0 });
  useLayoutEffect(() => {
    const element = row.current;
    if (!element) return undefined;
    const measure = () =>
      setViewport({ scrolled: scrolledFromStart(element), width: element.clientWidth || globalThis.innerWidth || 0 });
    measure();
    element.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => {
      element.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [row]);
  return viewport;
}

function EmptyState({ isLoading, narrowed }) {
  if (isLoading) return <div className="list-message">{t('common.loading')}</div>;
  return (
    <div className="list-message empty">
      <EmptyPicture />
      {narrowed ? (
        <p>{t('panel.empty.noMatch')}</p>
      ) : (
        <>
          <p>{t('panel.empty.noClips')}</p>
          <p className="hint">{t('panel.empty.openHint', { hotkey: isolatedLtr(shortcutText(PANEL_HOTKEY)) })}</p>
        </>
      )}
    </div>
  );
}

export function ClipList({ store, clips, selected, onSelect, isLoading, narrowed, imageVersions }) {
  const row = useRef(null);
  const { scrolled, width } = useRowViewport(row);
  const count = clips.length;

  // Just far enough to show the selected card whole.
  useEffect(() => {
    const element = row.current;
    if (!element || selected < 0 || selected >= count) return;
    const start = cardOffset(selected);
    const visibleWidth = element.clientWidth || globalThis.innerWidth || 0;
    const now = scrolledFromStart(element);
    let target = null;
    if (start - EDGE < now) target = start - EDGE;
    else if (start + CARD_WIDTH + EDGE > now + visibleWidth) target = start + CARD_WIDTH + EDGE - visibleWidth;
    if (target !== null) element.scrollTo?.({ left: toScrollLeft(element, target), behavior: 'smooth' });
  }, [selected, count]);

  // A plain mouse wheel scrolls the row sideways, turning down towards the older clips.
  const onWheel = (event) => {
    const element = row.current;
    if (Math.abs(event.deltaY) > Math.abs(event.deltaX)) element.scrollLeft += toScrollLeft(element, event.deltaY);
  };

  if (count === 0) {
    return (
      <section className="clip-list" ref={row}>
        <EmptyState isLoading={isLoading} narrowed={narrowed} />
      </section>
    );
  }
  const [first, last] = cardRange(scrolled, width, count);
  const cards = [];
  for (let index = first; index <= last; index++) {
    const clip = clips[index];
    cards.push(
      <ClipCard key={clip.id} store={store} clip={clip} index={index} offset={cardOffset(index)}
        selected={index === selected} onSelect={onSelect} imageVersion={imageVersions[clip.id] ?? 0} />,
    );
  }
  return (
    <section className="clip-list" ref={row} onWheel={onWheel}>
      <div className="clip-track" style={{ width: `${cardOffset(count) - GAP + EDGE}px` }}>{cards}</div>
    </section>
  );
}
