// The native side for the panel's tests: the kit's bridge double installed on the test's global, answering each
// command through a handler and every other command as unbuilt commands do.
//
//   const native = installMockBridge({ get_clips: () => [clip], paste_clip: () => { throw 'no window'; } });
//   native.emit('clipboard-changed', clip);
//   native.callsOf('paste_clip')  // → [{ id: 1 }]
//
// A command answers what its handler returns (or resolves to); a handler that throws makes the call reject with
// what it threw. Commands without a handler reject with "not implemented: <name>".
import { createBridgeDouble } from '../kit/bridge-double.js';

export function installMockBridge(handlers = {}) {
  const double = createBridgeDouble({
    window: globalThis,
    label: 'main',
    answers: handlers,
    unknown: (command) => `not implemented: ${command}`,
    removable: true,
  });
  return {
    // Every call so far, as [command, arguments].
    get calls() {
      return double.calls.map(({ command, args }) => [command, args]);
    },
    // Replaces or adds a command's handler.
    on: double.answer,
    // The arguments of every call of one command, in order.
    callsOf: double.argsOf,
    // Delivers an event to the page as the native side does.
    emit: double.emit,
    listenerCount: double.listenerCount,
    uninstall: double.remove,
  };
}
