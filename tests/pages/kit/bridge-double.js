// A stand-in for the global bridge object the framework's document-start script gives every page (`window.fw`):
// the same members, with each command's answer scripted by the test and every call recorded as it would cross
// the bridge (arguments through JSON, bytes as bytes).

// Scripted answers. A command's script is one answer or a list answered in order, the last one repeating. A
// function answers each call with what it returns for the call's arguments (or what its promise settles to), and
// rejects it with what it throws.
export const ok = (value = null) => ({ kind: 'ok', value });
export const fail = (text) => ({ kind: 'error', text: String(text) });
// The call stays open until the test settles it through `bridge.pending(command)`.
export const pending = () => ({ kind: 'pending' });

// Framework calls every page makes to listen for events; they succeed unless a test scripts otherwise.
const DEFAULT_ANSWERS = { 'plugin:event|listen': ok(null), 'plugin:event|unlisten': ok(null) };

function asAnswer(script) {
  if (typeof script === 'function') return { kind: 'computed', compute: script };
  if (script && typeof script === 'object' && ['ok', 'error', 'pending'].includes(script.kind)) return script;
  return ok(script);
}

// What the native side receives: JSON for values (so `undefined` members vanish, as they do in the real bridge),
// a copy of the bytes for binary arguments.
function acrossTheBridge(args) {
  if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
    const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return Uint8Array.from(view);
  }
  return JSON.parse(JSON.stringify(args === undefined ? {} : args));
}

// What the page receives: a raw binary answer as an array buffer of the page's own realm (a typed view stays a view
// of that kind), every other value through JSON.
function fromTheNativeSide(window, value) {
  if (value instanceof ArrayBuffer) return window.Uint8Array.from(new Uint8Array(value)).buffer;
  if (ArrayBuffer.isView(value)) {
    const bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    const Kind = window[value.constructor.name] ?? window.Uint8Array;
    return new Kind(window.Uint8Array.from(bytes).buffer);
  }
  return JSON.parse(JSON.stringify(value));
}

// `window` is the global the double is installed on, as a property that cannot be replaced unless `removable`
// (then `remove()` takes it away again). `unknown` gives the rejection of a command nothing answers.
export function createBridgeDouble({
  window,
  label,
  answers = {},
  unknown = (command) => `Command ${command} not found`,
  removable = false,
}) {
  const scripts = new Map();
  const answered = new Map();
  const calls = [];
  const listeners = new Map();
  let nextListener = 1;

  function script(command, answer) {
    scripts.set(command, Array.isArray(answer) ? answer.map(asAnswer) : [asAnswer(answer)]);
    answered.set(command, 0);
  }
  for (const [command, answer] of Object.entries(answers)) script(command, answer);

  function nextAnswer(command) {
    const list = scripts.get(command) ?? (DEFAULT_ANSWERS[command] ? [DEFAULT_ANSWERS[command]] : null);
    if (!list) return fail(unknown(command));
    const index = answered.get(command) ?? 0;
    answered.set(command, index + 1);
    return list[Math.min(index, list.length - 1)];
  }

  function invoke(command, args) {
    let call;
    try {
      call = { command: String(command), args: acrossTheBridge(args), settled: false };
    } catch (error) {
      return window.Promise.reject(String(error));
    }
    calls.push(call);
    const answer = nextAnswer(call.command);
    // Promises of the page's own realm, so `instanceof Promise` and `.finally` behave as on the page.
    return new window.Promise((resolve, reject) => {
      const settle = (how) => (value) => {
        if (call.settled) throw new Error(`${call.command} was already settled`);
        call.settled = true;
        how(value === undefined ? null : fromTheNativeSide(window, value));
      };
      call.resolve = settle(resolve);
      call.reject = (text) => settle(reject)(String(text));
      if (answer.kind === 'ok') call.resolve(answer.value);
      else if (answer.kind === 'error') call.reject(answer.text);
      else if (answer.kind === 'computed') {
        try {
          window.Promise.resolve(answer.compute(call.args)).then(call.resolve, call.reject);
        } catch (error) {
          call.reject(error);
        }
      }
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  }

  function listen(event, handler) {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      () => () => unlisten(event, id),
      (error) => {
        listeners.delete(id);
        throw error;
      }
    );
  }

  const windowCommand = (command, extra = {}) => (target) =>
    invoke(`plugin:window|${command}`, { label: target || label, ...extra });
  const currentWindow = {
    label,
    show: windowCommand('show'),
    hide: windowCommand('hide'),
    close: windowCommand('close'),
    setFocus: windowCommand('set_focus'),
    isVisible: windowCommand('is_visible'),
    isFocused: windowCommand('is_focused'),
    innerSize: windowCommand('inner_size'),
    scaleFactor: windowCommand('scale_factor'),
    title: windowCommand('title'),
    startDragging: windowCommand('start_dragging'),
    toggleMaximize: windowCommand('internal_toggle_maximize'),
  };

  const api = Object.freeze({
    invoke,
    listen,
    unlisten,
    emit: (event, payload) => invoke('plugin:event|emit', { event: String(event), payload: payload ?? null }),
    emitTo: (target, event, payload) =>
      invoke('plugin:event|emit_to', { target: String(target), event: String(event), payload: payload ?? null }),
    convertFileSrc: (path, protocol) => `${protocol || 'asset'}://localhost/${encodeURIComponent(path)}`,
    window: Object.freeze({ getCurrent: () => currentWindow, current: currentWindow }),
    app: Object.freeze({
      getVersion: () => invoke('plugin:app|version'),
      getName: () => invoke('plugin:app|name'),
      getIdentifier: () => invoke('plugin:app|identifier'),
    }),
  });
  Object.defineProperty(window, 'fw', { value: api, writable: false, configurable: removable, enumerable: false });
  const listenerCount = (event) => Array.from(listeners.values()).filter((entry) => entry.event === event).length;

  return {
    // Replaces a command's script; its answers start again from the first.
    answer: script,
    // Every call so far, in order: { command, args, settled }.
    get calls() {
      return calls.map(({ command, args, settled }) => ({ command, args, settled }));
    },
    argsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    // Calls still open, each with resolve(value) and reject(text).
    pending: (command) =>
      calls
        .filter((call) => !call.settled && (command === undefined || call.command === command))
        .map((call) => ({ command: call.command, args: call.args, resolve: call.resolve, reject: call.reject })),
    // An event as the native side sends it: the payload arrives through JSON; a failing handler does not stop the rest.
    emit(event, payload = null) {
      const text = JSON.stringify(payload);
      for (const [id, entry] of Array.from(listeners)) {
        if (entry.event !== event) continue;
        try {
          entry.handler({ event, id, payload: JSON.parse(text) });
        } catch (error) {
          window.console.error(error);
        }
      }
    },
    listening: (event) => listenerCount(event) > 0,
    listenerCount,
    remove() {
      if (removable) delete window.fw;
    },
  };
}
