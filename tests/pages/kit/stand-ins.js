// What the webview has and jsdom lacks, each driven by the test: intersection observers it fires, media queries
// it switches, scrolling calls it records, a 2D context that records its drawing, and image loads it decides.

// What every observer stand-in shares: the elements it watches, and a test's way to fire the observers that watch
// one of them.
class Watcher {
  constructor(callback) {
    this.callback = callback;
    this.targets = new Set();
  }
  observe(target) {
    this.targets.add(target);
  }
  unobserve(target) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
}

function fireWatchers(observers, target, entryFor, kind) {
  const watching = observers.filter((observer) => observer.targets.has(target));
  if (watching.length === 0) throw new Error(`no ${kind} watches this element`);
  for (const observer of watching) observer.callback([entryFor()], observer);
}

// Observers are fired by the test: `intersect(target, entry)` calls every observer that watches `target`.
export function installIntersectionObservers(window) {
  const observers = [];
  class IntersectionObserver extends Watcher {
    constructor(callback, options = {}) {
      super(callback);
      this.root = options.root ?? null;
      this.rootMargin = options.rootMargin ?? '0px';
      this.thresholds = [].concat(options.threshold ?? 0);
      observers.push(this);
    }
    takeRecords() {
      return [];
    }
  }
  window.IntersectionObserver = IntersectionObserver;
  return {
    observers,
    intersect(target, { isIntersecting = true, intersectionRatio = isIntersecting ? 1 : 0 } = {}) {
      const entry = () => ({ target, isIntersecting, intersectionRatio, time: window.performance.now() });
      fireWatchers(observers, target, entry, 'observer');
    },
  };
}

// Resize observers are fired by the test too: `resize(target)` calls every observer that watches `target`, as the
// engine does after a layout in which its size changed.
export function installResizeObservers(window) {
  const observers = [];
  class ResizeObserver extends Watcher {
    constructor(callback) {
      super(callback);
      observers.push(this);
    }
  }
  window.ResizeObserver = ResizeObserver;
  return {
    resize: (target) => fireWatchers(observers, target, () => ({ target }), 'resize observer'),
  };
}

// `set(query, matches)` switches one media query and tells its listeners; unknown queries do not match.
export function installMatchMedia(window, initial = {}) {
  const state = new Map(Object.entries(initial));
  const lists = [];
  window.matchMedia = (query) => {
    const list = new window.EventTarget();
    Object.defineProperties(list, {
      media: { value: query },
      matches: { get: () => state.get(query) === true },
    });
    list.onchange = null;
    list.addListener = (handler) => list.addEventListener('change', handler);
    list.removeListener = (handler) => list.removeEventListener('change', handler);
    lists.push(list);
    return list;
  };
  return {
    set(query, matches) {
      if ((state.get(query) === true) === matches) return;
      state.set(query, matches);
      for (const list of lists.filter((candidate) => candidate.media === query)) {
        const event = new window.Event('change');
        Object.defineProperties(event, { matches: { value: matches }, media: { value: query } });
        list.onchange?.(event);
        list.dispatchEvent(event);
      }
    },
  };
}

// Every scroll request the page makes, in order: { target, method, args }. The window counts as a target too.
export function installScrolling(window) {
  const scrolls = [];
  for (const method of ['scrollIntoView', 'scrollTo', 'scrollBy']) {
    window.Element.prototype[method] = function (...args) {
      scrolls.push({ target: this, method, args });
    };
  }
  for (const method of ['scrollTo', 'scrollBy']) {
    window[method] = (...args) => scrolls.push({ target: window, method, args });
  }
  return scrolls;
}

// getContext('2d') answers a context that records every call and every property it is given, in order, as
// [name, ...args] and ['set', property, value]; what it draws is never rasterised.
export function installCanvas(window) {
  const contexts = new Map();
  function recordingContext(canvas) {
    const log = [];
    const values = { canvas };
    const answers = {
      measureText: (text) => ({ width: String(text).length * 8, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2 }),
      getImageData: (x, y, width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
      createImageData: (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
      createLinearGradient: () => ({ addColorStop: (...args) => log.push(['addColorStop', ...args]) }),
      createRadialGradient: () => ({ addColorStop: (...args) => log.push(['addColorStop', ...args]) }),
      createPattern: () => ({}),
      getTransform: () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }),
      isPointInPath: () => false,
      getLineDash: () => [],
    };
    const context = new Proxy(values, {
      get(target, property) {
        if (property === 'log') return log;
        if (property in target) return target[property];
        if (typeof property !== 'string') return undefined;
        return (...args) => {
          log.push([property, ...args]);
          return answers[property]?.(...args);
        };
      },
      set(target, property, value) {
        log.push(['set', property, value]);
        target[property] = value;
        return true;
      },
    });
    return context;
  }
  window.HTMLCanvasElement.prototype.getContext = function (kind) {
    if (kind !== '2d') return null;
    if (!contexts.has(this)) contexts.set(this, recordingContext(this));
    return contexts.get(this);
  };
  // An export carries the canvas's size and what was drawn on it since it was last cleared whole, so a test can
  // read back what a page sent.
  window.HTMLCanvasElement.prototype.toDataURL = function (type = 'image/png') {
    const log = contexts.get(this)?.log ?? [];
    const cleared = log.findLastIndex(
      ([name, x, y, w, h]) => name === 'clearRect' && x <= 0 && y <= 0 && x + w >= this.width && y + h >= this.height
    );
    const drawn = { width: this.width, height: this.height, drawing: log.slice(cleared + 1) };
    const named = (key, value) => (value instanceof window.Element ? `<${value.localName} ${value.getAttribute('src') ?? ''}>` : value);
    return `data:${type};base64,${Buffer.from(JSON.stringify(drawn, named)).toString('base64')}`;
  };
  window.HTMLCanvasElement.prototype.toBlob = function (callback, type = 'image/png') {
    window.setTimeout(() => callback(new window.Blob([], { type })), 0);
  };
  return {
    contextOf: (canvas) => contexts.get(canvas),
    // What an export (a data address or its Base64 text) holds: { width, height, drawing }.
    readExport: (exported) => JSON.parse(Buffer.from(String(exported).replace(/^data:[^,]*,/, ''), 'base64').toString()),
  };
}

// Images never load by themselves: every image given a source waits until the test calls `load` (with its natural
// size) or `fail` on it, as the engine would after fetching the file.
export function installImages(window) {
  const requested = [];
  const source = Object.getOwnPropertyDescriptor(window.HTMLImageElement.prototype, 'src');
  const natural = new WeakMap();
  Object.defineProperty(window.HTMLImageElement.prototype, 'src', {
    configurable: true,
    enumerable: true,
    get() {
      return source.get.call(this);
    },
    set(value) {
      source.set.call(this, value);
      natural.delete(this);
      requested.push(this);
    },
  });
  const sizeGetter = (index) => ({
    configurable: true,
    get() {
      return natural.get(this)?.[index] ?? 0;
    },
  });
  Object.defineProperties(window.HTMLImageElement.prototype, {
    naturalWidth: sizeGetter(0),
    naturalHeight: sizeGetter(1),
    complete: {
      configurable: true,
      get() {
        return natural.has(this) || !this.getAttribute('src');
      },
    },
  });
  window.HTMLImageElement.prototype.decode = function () {
    if (natural.has(this)) return window.Promise.resolve();
    return new window.Promise((resolve, reject) => {
      this.addEventListener('load', () => resolve(), { once: true });
      this.addEventListener('error', () => reject(new window.DOMException('decode failed', 'EncodingError')), { once: true });
    });
  };
  const pick = (image) => {
    if (typeof image !== 'string') return image;
    const found = requested.filter((candidate) => candidate.src.endsWith(image) || candidate.getAttribute('src') === image);
    if (found.length === 0) throw new Error(`no image was asked for ${image}`);
    return found.at(-1);
  };
  return {
    // Images that were given a source so far (those in the page's markup included), in that order.
    requested: () => {
      const inMarkup = Array.from(window.document.images).filter((image) => image.getAttribute('src'));
      return Array.from(new Set([...inMarkup, ...requested]));
    },
    load(image, { width = 1, height = 1 } = {}) {
      const element = pick(image);
      natural.set(element, [width, height]);
      element.dispatchEvent(new window.Event('load'));
    },
    fail(image) {
      const element = pick(image);
      natural.delete(element);
      element.dispatchEvent(new window.Event('error'));
    },
  };
}

// Object addresses for blobs, as the engine hands them out; `blobs()` answers what each address stands for.
export function installObjectUrls(window) {
  const blobs = new Map();
  window.URL.createObjectURL = (blob) => {
    const address = `blob:${window.location.origin}/${blobs.size + 1}`;
    blobs.set(address, blob);
    return address;
  };
  window.URL.revokeObjectURL = (address) => blobs.delete(address);
  return { blobs: () => new Map(blobs) };
}

// jsdom lays nothing out: gives a picture area the size and place it has on the screen, and its canvas the box that
// follows from the CSS transform a zoom-and-pan module writes (translate in pixels, then scale, origin top-left).
export function layOutCanvas(canvas, area, { left = 0, top = 0, width = 800, height = 500 } = {}) {
  const view = () => {
    const number = '(-?[\\d.]+(?:e[-+]?\\d+)?)';
    const match = new RegExp(`translate\\(${number}px, ${number}px\\) scale\\(${number}\\)`).exec(canvas.style.transform);
    return match ? { x: Number(match[1]), y: Number(match[2]), zoom: Number(match[3]) } : { x: 0, y: 0, zoom: 1 };
  };
  Object.defineProperties(area, { clientWidth: { value: width, configurable: true }, clientHeight: { value: height, configurable: true } });
  area.getBoundingClientRect = () => ({ left, top, width, height, x: left, y: top, right: left + width, bottom: top + height });
  canvas.getBoundingClientRect = () => {
    const { x, y, zoom } = view();
    const box = { left: left + x, top: top + y, width: canvas.width * zoom, height: canvas.height * zoom };
    return { ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height };
  };
  return view;
}
