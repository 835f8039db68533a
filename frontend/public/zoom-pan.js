// Fits, zooms and pans a picture canvas inside its clipping container with a CSS transform, by wheel, touchpad,
// touch screen, keyboard and mouse drag. The canvas's pixels and the page's annotations are never touched: pages
// map pointer positions to picture pixels through the canvas's displayed size, which the transform changes.
// The canvas's transform origin must be its top-left corner (the pages' styles set it).

const MIN_ZOOM = 0.25;
const MAX_ZOOM = 20;
const KEY_STEP = 1.25;
const EMPTY_REGION = { x: 0, y: 0, w: 0, h: 0 };

const clampZoom = (zoom) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
const distanceOf = (a, b) => Math.hypot(b.x - a.x, b.y - a.y);
const midpointOf = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

// Elements where the space bar types or presses rather than starting a pan.
function takesSpace(element) {
  if (!element) return false;
  return ['BUTTON', 'SELECT', 'INPUT', 'TEXTAREA'].includes(element.tagName) || element.isContentEditable === true;
}

// options: commitText() (an open text entry is committed before any zoom or pan), getDefaultCursor() (the
// canvas's resting cursor) and invoke (the command invoker, for gestures a host recogniser forwards).
export function initZoomPan(canvas, container, options = {}) {
  const doc = canvas.ownerDocument;
  const win = doc.defaultView;

  let viewZoom = 1;
  let viewPanX = 0;
  let viewPanY = 0;
  let isPanning = false;
  let panStartX = 0;
  let panStartY = 0;
  let spaceHeld = false;
  let isGesturing = false;
  let gestureStartZoom = 1;
  const touches = new Map(); // pointer id -> last client position, in the order the fingers landed
  let pinch = null; // { distance, zoom, mid } while two tracked fingers pinch
  let touchPanLast = null;

  const view = {
    get zoom() {
      return viewZoom;
    },
    applyViewTransform,
    resetView,
    onTransform: null,
    isTextInputActive: () => false,
    isDrawing: () => false,
    freePan: false,
    handleMouseDown,
    handleMouseMove,
    handleMouseUp,
  };

  const commitText = () => options.commitText?.();
  const restingCursor = () => options.getDefaultCursor?.() || 'default';
  const textInputActive = () => typeof view.isTextInputActive === 'function' && Boolean(view.isTextInputActive());
  const drawing = () => typeof view.isDrawing === 'function' && Boolean(view.isDrawing());
  const onSurface = (target) => target === canvas || target === container;

  function applyViewTransform() {
    canvas.style.transform = `translate(${viewPanX}px, ${viewPanY}px) scale(${viewZoom})`;
    if (typeof view.onTransform === 'function') view.onTransform();
  }

  function panBy(dx, dy) {
    viewPanX += dx;
    viewPanY += dy;
    applyViewTransform();
  }

  // Zooms so that the picture point under the client position (cx, cy) stays under it.
  function zoomTo(zoom, cx, cy) {
    const box = canvas.getBoundingClientRect();
    const ratio = 1 - zoom / viewZoom;
    viewPanX += (cx - box.left) * ratio;
    viewPanY += (cy - box.top) * ratio;
    viewZoom = zoom;
    applyViewTransform();
  }

  function zoomToward(zoom) {
    const box = container.getBoundingClientRect();
    zoomTo(zoom, box.left + box.width / 2, box.top + box.height / 2);
  }

  // Fits the whole picture into the container, centred, never enlarged. A container not laid out (yet) has no
  // size to fit into, and a zoom of 0 could never be zoomed out of.
  function resetView() {
    const cw = container.clientWidth;
    const ch = container.clientHeight;
    const iw = canvas.width;
    const ih = canvas.height;
    if (!iw || !ih || !cw || !ch) {
      viewZoom = 1;
      viewPanX = 0;
      viewPanY = 0;
    } else {
      viewZoom = Math.min(cw / iw, ch / ih, 1);
      viewPanX = (cw - iw * viewZoom) / 2;
      viewPanY = (ch - ih * viewZoom) / 2;
    }
    applyViewTransform();
  }

  function handleMouseDown(event) {
    if (!(spaceHeld || event.button === 1 || (event.button === 0 && view.freePan))) return false;
    commitText();
    isPanning = true;
    panStartX = event.clientX - viewPanX;
    panStartY = event.clientY - viewPanY;
    canvas.style.cursor = 'grabbing';
    event.preventDefault();
    return true;
  }

  function handleMouseMove(event) {
    if (!isPanning) return false;
    viewPanX = event.clientX - panStartX;
    viewPanY = event.clientY - panStartY;
    applyViewTransform();
    return true;
  }

  function handleMouseUp() {
    if (!isPanning) return false;
    isPanning = false;
    canvas.style.cursor = spaceHeld ? 'grab' : restingCursor();
    return true;
  }

  // Wheel: Ctrl or Meta zooms about the pointer (a touchpad pinch arrives this way), otherwise it pans.
  container.addEventListener(
    'wheel',
    (event) => {
      if (textInputActive() || drawing()) return;
      event.preventDefault();
      if (isGesturing) return;
      commitText();
      if (event.ctrlKey || event.metaKey) {
        const sensitivity = Math.abs(event.deltaY) < 30 ? 0.01 : 0.004;
        zoomTo(clampZoom(viewZoom * Math.exp(-event.deltaY * sensitivity)), event.clientX, event.clientY);
      } else {
        panBy(-event.deltaX, -event.deltaY);
      }
    },
    { passive: false }
  );

  // Native pinch gestures, where the engine offers them.
  doc.addEventListener('gesturestart', (event) => {
    event.preventDefault();
    if (textInputActive() || drawing()) return;
    isGesturing = true;
    gestureStartZoom = viewZoom;
    commitText();
  });
  doc.addEventListener('gesturechange', (event) => {
    event.preventDefault();
    if (isGesturing) zoomTo(clampZoom(gestureStartZoom * event.scale), event.clientX, event.clientY);
  });
  doc.addEventListener('gestureend', (event) => {
    event.preventDefault();
    isGesturing = false;
  });

  // Touch screen: two fingers pinch and pan, one finger pans when free panning is on.
  const trackedPair = () => Array.from(touches.values()).slice(0, 2);
  function startPinch() {
    const [a, b] = trackedPair();
    isGesturing = true;
    pinch = { distance: distanceOf(a, b) || 1, zoom: viewZoom, mid: midpointOf(a, b) };
  }
  function endPinch() {
    isGesturing = false;
    pinch = null;
  }

  container.style.touchAction = 'none';
  container.addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'touch') return;
    const surface = onSurface(event.target);
    // No emulated mouse events, so a finger never starts a stroke; overlay children keep theirs.
    if (surface) event.preventDefault();
    touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (touches.size === 2) {
      if (textInputActive() || drawing()) {
        touches.delete(event.pointerId);
        return;
      }
      commitText();
      touchPanLast = null;
      startPinch();
    } else if (touches.size === 1 && surface && view.freePan && !textInputActive() && !drawing()) {
      commitText();
      touchPanLast = { x: event.clientX, y: event.clientY };
    }
  });

  win.addEventListener('pointermove', (event) => {
    const finger = touches.get(event.pointerId);
    if (!finger) return;
    finger.x = event.clientX;
    finger.y = event.clientY;
    if (pinch && touches.size >= 2) {
      const [a, b] = trackedPair();
      const mid = midpointOf(a, b);
      zoomTo(clampZoom((pinch.zoom * distanceOf(a, b)) / pinch.distance), pinch.mid.x, pinch.mid.y);
      panBy(mid.x - pinch.mid.x, mid.y - pinch.mid.y);
      pinch.mid = mid;
    } else if (touchPanLast) {
      panBy(event.clientX - touchPanLast.x, event.clientY - touchPanLast.y);
      touchPanLast = { x: event.clientX, y: event.clientY };
    }
  });

  const liftFinger = (event) => {
    if (!touches.delete(event.pointerId)) return;
    if (pinch && touches.size === 1) {
      endPinch();
      const [last] = touches.values();
      touchPanLast = { x: last.x, y: last.y };
    } else if (pinch && touches.size >= 2) {
      startPinch();
    } else if (touches.size === 0) {
      touchPanLast = null;
    }
  };
  win.addEventListener('pointerup', liftFinger);
  win.addEventListener('pointercancel', liftFinger);

  container.addEventListener('dblclick', (event) => {
    if (textInputActive() || !onSurface(event.target)) return;
    commitText();
    resetView();
  });

  doc.addEventListener('keydown', (event) => {
    if (textInputActive()) return;
    const modifier = event.ctrlKey || event.metaKey;
    if (modifier && event.key === '0') {
      event.preventDefault();
      commitText();
      resetView();
    } else if (modifier && (event.key === '=' || event.key === '+')) {
      event.preventDefault();
      commitText();
      zoomToward(Math.min(MAX_ZOOM, viewZoom * KEY_STEP));
    } else if (modifier && event.key === '-') {
      event.preventDefault();
      commitText();
      zoomToward(Math.max(MIN_ZOOM, viewZoom / KEY_STEP));
    } else if (event.key === ' ' && !event.repeat && !takesSpace(doc.activeElement)) {
      spaceHeld = true;
      canvas.style.cursor = 'grab';
      event.preventDefault();
    }
  });
  doc.addEventListener('keyup', (event) => {
    if (event.key !== ' ' || !spaceHeld) return;
    spaceHeld = false;
    if (!isPanning) canvas.style.cursor = restingCursor();
  });

  // A release outside the canvas ends a pan too.
  doc.addEventListener('mouseup', () => handleMouseUp());

  win.addEventListener('blur', () => {
    spaceHeld = false;
    isPanning = false;
    endPinch();
    touches.clear();
    touchPanLast = null;
    canvas.style.cursor = restingCursor();
  });

  forwardHostGestures();

  // Another desktop system recognises touchpad gestures natively and forwards them as events; it has to be told
  // which area it may claim. Engines on this one name Linux and never get here.
  function forwardHostGestures() {
    const bridge = win.fw;
    if (typeof options.invoke !== 'function' || typeof bridge?.listen !== 'function') return;
    if (!/Windows/.test(win.navigator.userAgent)) return;

    const reportRegion = () => {
      let region = EMPTY_REGION;
      if (!textInputActive()) {
        const box = container.getBoundingClientRect();
        region = { x: box.left, y: box.top, w: box.width, h: box.height };
      }
      Promise.resolve()
        .then(() => options.invoke('set_touchpad_zoom_region', region))
        .catch(() => {});
    };
    reportRegion();
    win.addEventListener('resize', reportRegion);
    if (typeof win.ResizeObserver === 'function') new win.ResizeObserver(reportRegion).observe(container);
    if (typeof win.MutationObserver === 'function') {
      new win.MutationObserver(reportRegion).observe(container, {
        subtree: true,
        attributes: true,
        attributeFilter: ['style', 'class'],
      });
    }
    for (const name of ['focusin', 'focusout']) container.addEventListener(name, () => win.setTimeout(reportRegion, 0));

    bridge
      .listen('touchpad-gesture', (message) => {
        const gesture = message?.payload ?? {};
        if (textInputActive() || drawing()) return;
        if (gesture.kind === 'pinch-begin') {
          commitText();
          isGesturing = true;
        } else if (gesture.kind === 'pinch') {
          zoomTo(clampZoom(viewZoom * gesture.scale), gesture.cx, gesture.cy);
        } else if (gesture.kind === 'pinch-end') {
          isGesturing = false;
        } else if (gesture.kind === 'pan') {
          commitText();
          panBy(gesture.dx, gesture.dy);
        }
      })
      .catch(() => {});
  }

  return view;
}
