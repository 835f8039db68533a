// One horizontally scrolling row of cards; only the cards in view and a few on each side exist.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ClipCard } from './ClipCard.jsx';
import { EmptyPicture } from './icons.jsx';
import { t } from './locale.js';

export const CARD_WIDTH = 240;
const GAP = 12;
const EDGE = 12;
const STRIDE = CARD_WIDTH + GAP;
const OVERSCAN = 5;
const HOTKEY_HINT = '⇧⌘V';

// The first and last index of the cards that exist for a row scrolled to `scrollLeft` and `width` wide.
export function cardRange(scrollLeft, width, count) {
  // Card i covers [EDGE + i * STRIDE, EDGE + i * STRIDE + CARD_WIDTH), and EDGE + CARD_WIDTH is one STRIDE.
  const firstInView = Math.floor(scrollLeft / STRIDE);
  const lastInView = Math.ceil((scrollLeft + width - EDGE) / STRIDE) - 1;
  const first = Math.max(0, firstInView - OVERSCAN);
  const last = Math.min(count - 1, lastInView + OVERSCAN);
  return [first, last];
}

export const cardOffset = (index) => EDGE + index * STRIDE;

function useRowViewport(row) {
  const [viewport, setViewport] = useState({ scrollLeft: 0, width: 0 });
  useLayoutEffect(() => {
    const element = row.current;
    if (!element) return undefined;
    const measure = () =>
      setViewport({ scrollLeft: element.scrollLeft, width: element.clientWidth || globalThis.innerWidth || 0 });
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
          <p className="hint">{t('panel.empty.openHint', { hotkey: HOTKEY_HINT })}</p>
        </>
      )}
    </div>
  );
}

export function ClipList({ store, clips, selected, onSelect, isLoading, narrowed, imageVersions }) {
  const row = useRef(null);
  const { scrollLeft, width } = useRowViewport(row);
  const count = clips.length;

  // Just far enough to show the selected card whole.
  useEffect(() => {
    const element = row.current;
    if (!element || selected < 0 || selected >= count) return;
    const left = cardOffset(selected);
    const visibleWidth = element.clientWidth || globalThis.innerWidth || 0;
    let target = null;
    if (left - EDGE < element.scrollLeft) target = left - EDGE;
    else if (left + CARD_WIDTH + EDGE > element.scrollLeft + visibleWidth) target = left + CARD_WIDTH + EDGE - visibleWidth;
    if (target !== null) element.scrollTo?.({ left: target, behavior: 'smooth' });
  }, [selected, count]);

  // A plain mouse wheel scrolls the row sideways.
  const onWheel = (event) => {
    if (Math.abs(event.deltaY) > Math.abs(event.deltaX)) row.current.scrollLeft += event.deltaY;
  };

  if (count === 0) {
    return (
      <section className="clip-list" ref={row}>
        <EmptyState isLoading={isLoading} narrowed={narrowed} />
      </section>
    );
  }
  const [first, last] = cardRange(scrollLeft, width, count);
  const cards = [];
  for (let index = first; index <= last; index++) {
    const clip = clips[index];
    cards.push(
      <ClipCard key={clip.id} store={store} clip={clip} index={index} left={cardOffset(index)}
        selected={index === selected} onSelect={onSelect} imageVersion={imageVersions[clip.id] ?? 0} />,
    );
  }
  return (
    <section className="clip-list" ref={row} onWheel={onWheel}>
      <div className="clip-track" style={{ width: `${cardOffset(count) - GAP + EDGE}px` }}>{cards}</div>
    </section>
  );
}
