// Test double of the native side for page tests: installs the global bridge object the application gives its
// pages, answers commands from a table and delivers events to the page's listeners.
//
//   const native = installMockBridge({ get_clips: () => [clip], paste_clip: () => { throw 'no window'; } });
//   native.emit('clipboard-changed', clip);
//   native.callsOf('paste_clip')  // → [{ id: 1 }]
//
// A command answers what its handler returns (or resolves to); a handler that throws makes the call reject with
// what it threw. Commands without a handler reject with "not implemented: <name>", as unbuilt commands do.
export function installMockBridge(handlers = {}) {
  const table = { ...handlers };
  const calls = [];
  const listeners = new Map();

  const bridge = {
    invoke(command, args) {
      calls.push([command, args]);
      const handler = table[command];
      if (!handler) return Promise.reject(`not implemented: ${command}`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (message) => handler(message);
      listeners.get(event).add(entry);
      return Promise.resolve(() => {
        listeners.get(event)?.delete(entry);
        return Promise.resolve();
      });
    },
    convertFileSrc(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
  };
  globalThis.fw = bridge;
  if (typeof window !== 'undefined') window.fw = bridge;

  return {
    calls,
    // Replaces or adds command handlers.
    on(command, handler) {
      table[command] = handler;
    },
    // The arguments of every call of one command, in order.
    callsOf(command) {
      return calls.filter(([name]) => name === command).map(([, args]) => args);
    },
    // Delivers an event to the page as the native side does: each listener gets { event, payload }.
    emit(event, payload = null) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    uninstall() {
      delete globalThis.fw;
      if (typeof window !== 'undefined') delete window.fw;
    },
  };
}
