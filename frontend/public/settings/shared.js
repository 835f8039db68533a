// Small helpers every part of the settings page uses.

export const byId = (id) => document.getElementById(id);

// A status line: its text in a look ("info", "ok", "success", "error" or none), hidden while empty.
export function showLine(element, text, look = '') {
  element.textContent = text;
  element.dataset.look = look;
  element.hidden = text === '';
}

// Refreshes overlap (timers, events, the user's actions): only the answer of the newest one is drawn, so a slow
// older answer never paints over newer news. `run(current)` draws only while `current()` is true.
export function newestOnly(run) {
  let newest = 0;
  return () => {
    const ticket = ++newest;
    return run(() => ticket === newest);
  };
}

// A switch's state as assistive technology and the style sheet read it.
export function setSwitch(id, on) {
  byId(id).setAttribute('aria-checked', String(on));
}
