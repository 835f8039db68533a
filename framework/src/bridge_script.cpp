/*
 * Builds the JavaScript through which a page talks to the native side. Its invoke() posts JSON
 * text with the command, the key and either a payload or base64 bytes, then settles a promise from
 * the reply. Its listen() stores the handler before telling the native side, so an event that
 * arrives early still finds it, and drops it again if registration fails. Events come in through
 * __fwDispatch, which walks a copy of the listener map so handlers may unlisten meanwhile, and
 * logs a throwing handler without skipping the rest. page_script() fills in the template for one
 * window and one kind of frame.
 */
#include "bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace fw::bridge {
namespace {

// `__KEY__` and `__LABEL__` are replaced by JSON string literals; nothing else is spliced in.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  const topFrame = window === window.top;
  if (topFrame !== __TOP__) return;
  const key = __KEY__;
  const label = __LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fwInvoke;

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  }

  function invoke(cmd, args) {
    if (!handler) return Promise.reject('the native bridge is not available');
    const message = { cmd: String(cmd), key: key };
    if (args instanceof ArrayBuffer) {
      message.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.payload = args === undefined ? {} : args;
    }
    let text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage(text).then(function (reply) {
      const answer = JSON.parse(reply);
      if ('err' in answer) throw answer.err;
      if ('bytes' in answer) return fromBase64(answer.bytes);
      return answer.ok;
    });
  }

  const listeners = new Map();
  let nextListener = 1;

  function dispatch(event, payloadText) {
    const payload = JSON.parse(payloadText);
    for (const [id, entry] of Array.from(listeners)) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function listen(event, handler) {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(function () {
      return function () { return unlisten(event, id); };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function windowCommand(command, extra) {
    return function (target) {
      return invoke('plugin:window|' + command, Object.assign({ label: target || label }, extra || {}));
    };
  }

  const currentWindow = {
    label: label,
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
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    emit: function (event, payload) {
      return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
    },
    emitTo: function (target, event, payload) {
      return invoke('plugin:event|emit_to',
                    { target: String(target), event: String(event), payload: payload === undefined ? null : payload });
    },
    convertFileSrc: function (path, protocol) {
      return (protocol || 'asset') + '://localhost/' + encodeURIComponent(path);
    },
    window: Object.freeze({ getCurrent: function () { return currentWindow; }, current: currentWindow }),
    app: Object.freeze({
      getVersion: function () { return invoke('plugin:app|version'); },
      getName: function () { return invoke('plugin:app|name'); },
      getIdentifier: function () { return invoke('plugin:app|identifier'); },
    }),
  });

  Object.defineProperty(window, 'fw', { value: api, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__fwDispatch', { value: dispatch, writable: false, configurable: false });
})();
)JS";

// The search resumes after the inserted value, so a value that contains the marker is neither
// expanded again nor able to keep the loop running. The marker must not be empty.
void replace_all(std::string& text, std::string_view marker, const std::string& value) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

}  // namespace

// The script compares its own position with top_frame and returns at once when they differ. Of two
// scripts built with true and false, exactly one therefore takes effect in a given frame, and
// injecting both is harmless.
std::string page_script(std::string_view invoke_key, std::string_view window_label, bool top_frame) {
    std::string script(kTemplate);
    // This marker becomes a bare boolean, not a quoted string: the script tests it with !==, and a
    // string would differ from either boolean and stop the script in every frame.
    replace_all(script, "__TOP__", top_frame ? "true" : "false");
    // The key is written for the top frame alone. A subframe still gets the fw object, but it has
    // no key to send, so refuse_call turns its calls away and their promises reject.
    replace_all(script, "__KEY__", nlohmann::json(top_frame ? std::string(invoke_key) : std::string()).dump());
    // The label goes in last, so marker text inside a label stays plain text; placed earlier, a
    // label containing __KEY__ would have the key spliced into it. dump() adds the quotes and
    // escapes, so a quote in the label cannot end the literal. It throws if the label is not valid
    // UTF-8.
    replace_all(script, "__LABEL__", nlohmann::json(std::string(window_label)).dump());
    return script;
}

}  // namespace fw::bridge
