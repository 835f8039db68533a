// A layer of invisible, selectable text laid over a picture canvas where the engine recognised text, so the user
// can select and copy it. Each region's box is given as fractions of the picture, so the layer only has to follow
// the canvas's on-screen box.

const MIN_FONT_PX = 8;

function failureText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// layer: the element the text goes into (a child of container); canvas: the picture; container: the element both
// are positioned in. options: invoke(command, args) and, optionally, onStatus(text) for what the user should hear.
export function initOcrLayer(layer, canvas, container, { invoke, onStatus } = {}) {
  const doc = layer.ownerDocument;
  const status = (text) => onStatus?.(text);
  let regions = null;
  let spans = [];
  let active = false;
  let loading = false;
  // Which request an answer belongs to: a reset forgets the picture the outstanding request was about, and a
  // deactivation means the user no longer wants the layer shown when it arrives.
  let generation = 0;
  let wanted = false;

  function fitFonts() {
    const height = layer.getBoundingClientRect().height;
    spans.forEach((span, index) => {
      span.style.fontSize = `${Math.max(MIN_FONT_PX, Math.round(regions[index].height * height))}px`;
    });
  }

  function syncTransform() {
    const box = canvas.getBoundingClientRect();
    const origin = container.getBoundingClientRect();
    layer.style.left = `${box.left - origin.left}px`;
    layer.style.top = `${box.top - origin.top}px`;
    layer.style.width = `${box.width}px`;
    layer.style.height = `${box.height}px`;
    doc.defaultView.requestAnimationFrame(fitFonts);
  }

  function render() {
    spans = regions.map((region) => {
      const span = doc.createElement('span');
      span.textContent = String(region.text ?? '');
      Object.assign(span.style, {
        position: 'absolute',
        left: `${region.x * 100}%`,
        top: `${region.y * 100}%`,
        width: `${region.width * 100}%`,
        height: `${region.height * 100}%`,
        color: 'transparent',
        whiteSpace: 'pre',
        lineHeight: '1',
        overflow: 'hidden',
        cursor: 'text',
        userSelect: 'text',
        pointerEvents: 'auto',
      });
      return span;
    });
    layer.replaceChildren(...spans);
  }

  function activate(button) {
    active = true;
    button?.classList.add('active');
    canvas.style.cursor = 'text';
    layer.hidden = false;
    render();
    syncTransform();
    const count = regions.length;
    status(`${count} text region${count > 1 ? 's' : ''} detected`);
  }

  // The button shows "..." while its request is outstanding; its own content comes back when the request ends or
  // is given up.
  let busyButton = null;
  function restoreButton() {
    busyButton?.element.replaceChildren(...busyButton.content);
    busyButton = null;
  }

  async function recognise(button, data) {
    const request = ++generation;
    loading = true;
    wanted = true;
    if (button) {
      busyButton = { element: button, content: Array.from(button.childNodes) };
      button.textContent = '...';
    }
    let answer;
    try {
      answer = await invoke('recognize_text', { data });
    } catch (error) {
      if (request !== generation) return false;
      loading = false;
      restoreButton();
      status(`OCR failed: ${failureText(error)}`);
      return false;
    }
    if (request !== generation) return false;
    loading = false;
    restoreButton();
    regions = Array.isArray(answer) ? answer : [];
    return wanted;
  }

  function deactivate(button) {
    active = false;
    wanted = false;
    layer.hidden = true;
    button?.classList.remove('active');
    canvas.style.cursor = 'crosshair';
  }

  function reset() {
    regions = null;
    spans = [];
    active = false;
    wanted = false;
    if (loading) {
      generation += 1;
      loading = false;
      restoreButton();
    }
    layer.hidden = true;
    layer.replaceChildren();
  }

  async function toggle(button, data) {
    if (loading) return;
    if (active) {
      deactivate(button);
      return;
    }
    if (regions === null && data) {
      if (!(await recognise(button, data))) return;
    }
    if (regions === null) return;
    if (regions.length === 0) {
      status('No text found in image');
      return;
    }
    activate(button);
  }

  return {
    get active() {
      return active;
    },
    get loading() {
      return loading;
    },
    syncTransform,
    deactivate,
    reset,
    toggle,
  };
}
