// The pages' one way to the native side: named commands, named events and file addresses, over the global object
// the application gives every one of its own pages. A page opened outside the application gets rejected calls
// instead of exceptions, so it still renders.

const MISSING_BRIDGE = 'the native bridge is not available';

function nativeBridge() {
  const bridge = globalThis.fw;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

// Runs a command with a JSON object of camelCase arguments. Resolves with the command's answer; rejects with its
// error text.
export function invoke(command, args) {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(MISSING_BRIDGE);
  try {
    return Promise.resolve(bridge.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Calls `handler(payload)` for every `event` until the returned function is called. Resolves once the native side
// has registered the listener.
export async function listen(event, handler) {
  const bridge = nativeBridge();
  if (!bridge || typeof bridge.listen !== 'function') throw MISSING_BRIDGE;
  return bridge.listen(event, (message) => handler(message ? message.payload : undefined));
}

// The address under which the page may load a local file through the application's asset protocol.
export function convertFileSrc(path) {
  const bridge = nativeBridge();
  if (bridge && typeof bridge.convertFileSrc === 'function') return bridge.convertFileSrc(path);
  return `asset://localhost/${encodeURIComponent(path)}`;
}

// The text a failed call carries: commands reject with plain text, the page's own code with error objects.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
