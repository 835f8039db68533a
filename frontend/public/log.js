// Page-side logger: every line goes to the page console and, through the bridge, into the application's log file.
// Uncaught errors and unhandled rejections also become crash reports. Loaded by every page as a plain script.
(function (root) {
  'use strict';

  var MAX_MSG_LEN = 4096;
  var MAX_DETAIL_LEN = 8192;

  // Cut to at most `limit` UTF-16 units without leaving half of a surrogate pair at the end.
  function clamp(text, limit) {
    if (text.length <= limit) return text;
    var end = limit;
    var last = text.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    return text.slice(0, end);
  }

  // Resolves at once and does nothing when the page runs outside the application; never rejects.
  function invoke(command, args) {
    try {
      var bridge = root.fw;
      if (!bridge || typeof bridge.invoke !== 'function') return Promise.resolve();
      return Promise.resolve(bridge.invoke(command, args)).then(
        function () {},
        function () {}
      );
    } catch (ignored) {
      return Promise.resolve();
    }
  }

  function jsonText(value) {
    try {
      return JSON.stringify(value);
    } catch (ignored) {
      return undefined;
    }
  }

  function errorText(error) {
    if (error instanceof Error) return error.stack || error.name + ': ' + error.message;
    if (typeof error === 'string') return error;
    var json = jsonText(error);
    return json !== undefined ? json : String(error);
  }

  function lineText(message, context) {
    var text = String(message);
    if (context !== undefined) {
      var json = jsonText(context);
      if (json !== undefined) text += ' ' + json;
    }
    return clamp(text, MAX_MSG_LEN);
  }

  var consoleChannel = { trace: 'debug', debug: 'debug', info: 'info', warn: 'warn', error: 'error' };

  function write(level, target, message, context) {
    var text = lineText(message, context);
    try {
      var out = root.console;
      if (out) (out[consoleChannel[level]] || out.log).call(out, '[' + target + '] ' + text);
    } catch (ignored) {
      // A page without a usable console still reports to the application.
    }
    invoke('record_frontend_log', { level: level, target: String(target), message: text });
  }

  var logger = {
    trace: function (target, message, context) { write('trace', target, message, context); },
    debug: function (target, message, context) { write('debug', target, message, context); },
    info: function (target, message, context) { write('info', target, message, context); },
    warn: function (target, message, context) { write('warn', target, message, context); },
    error: function (target, message, error) {
      write('error', target, message, error === undefined ? undefined : { err: errorText(error) });
    },
  };

  function reportCrash(kind, message, location, stack) {
    var args = { kind: kind, message: clamp(String(message), MAX_MSG_LEN) };
    if (location) args.location = clamp(location, MAX_DETAIL_LEN);
    if (stack) args.stack = clamp(String(stack), MAX_DETAIL_LEN);
    invoke('record_frontend_crash', args);
  }

  var installed = false;

  function installGlobalErrorHandlers(targetTag) {
    if (installed || typeof root.addEventListener !== 'function') return;
    installed = true;

    root.addEventListener('error', function (event) {
      var error = event.error;
      var message = event.message || (error !== undefined && error !== null ? String(error) : '') || 'Error';
      // The engine raises this notice when a layout change (a window shown or resized) lands between two rounds of
      // resize observations; no script failed, so it is no crash.
      if ((error === undefined || error === null) && /^ResizeObserver loop/.test(message)) {
        logger.warn(targetTag, message);
        return;
      }
      var location = event.filename && event.lineno ? event.filename + ':' + event.lineno + ':' + event.colno : null;
      var stack = error instanceof Error ? error.stack : null;
      logger.error(targetTag, message, error);
      reportCrash('frontend_uncaught', message, location, stack);
    });

    root.addEventListener('unhandledrejection', function (event) {
      var reason = event.reason;
      var isError = reason instanceof Error;
      var message = isError ? reason.message : errorText(reason);
      logger.error(targetTag, 'unhandled rejection: ' + message, reason);
      reportCrash('frontend_unhandled_rejection', message, null, isError ? reason.stack : null);
    });
  }

  var api = { logger: logger, installGlobalErrorHandlers: installGlobalErrorHandlers, MAX_MSG_LEN: MAX_MSG_LEN };
  root.__LarkspurnoteLogger = api;
  root.lkLogger = logger;
  root.installGlobalErrorHandlers = installGlobalErrorHandlers;
})(typeof window !== 'undefined' ? window : globalThis);
