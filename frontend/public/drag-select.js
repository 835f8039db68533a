// Drag-to-select over a frozen picture of the screen, shared by the full-screen selection overlays (recording and
// scroll capture). Loaded as a plain script; a page calls installDragSelect(options) once with its own colours
// (this script keeps none), hint, threshold and commands. Points are pixels of the frozen picture, so the region a
// page sends matches the screen grab whatever the display's scale.
(function (root) {
  'use strict';

  var NO_DATA = 'No screenshot data';
  // Sizes of the chrome in CSS pixels; drawn in picture pixels, so multiplied by dpr.
  var BORDER = 2;
  var LABEL_HEIGHT = 28;
  var LABEL_FONT = 12;
  var LABEL_RADIUS = 6;
  var LABEL_INSET = 8;
  var LABEL_GAP = 4;
  var MIN_SHOWN = 2;

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error instanceof Error) return error.message;
    return String(error);
  }

  function bridge() {
    var fw = root.fw;
    return fw && typeof fw.invoke === 'function' ? fw : null;
  }

  function invoke(command, args) {
    var fw = bridge();
    if (!fw) return Promise.reject('the native bridge is not available');
    try {
      return Promise.resolve(fw.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function assetAddress(path) {
    var fw = bridge();
    if (fw && typeof fw.convertFileSrc === 'function') return fw.convertFileSrc(path);
    return 'asset://localhost/' + encodeURIComponent(path);
  }

  // Events this platform's back end does not send; listened to all the same, as the page is shared with builds that
  // reuse one window.
  function listen(event, handler) {
    var fw = bridge();
    if (!fw || typeof fw.listen !== 'function') return;
    Promise.resolve(fw.listen(event, function (message) { handler(message ? message.payload : undefined); }))
      .catch(function (error) { console.warn('listen ' + event + ' failed:', error); });
  }

  // options:
  //   canvas          the full-window canvas
  //   dim             the veil over the whole picture
  //   color           selection border; labelFill, labelText: the label's background and text
  //   hint            the label text after the size
  //   minSide         both sides must exceed this many picture pixels for a region to be submitted
  //   submitCommand   called with {x, y, width, height}; failureText: its console prefix on a failure
  //   closeCommand    gives up the selection
  //   showEvent, clearEvent   re-run the set-up, wipe the canvas
  //   swallowGestures wheel, context menu and drag start do nothing on the whole window
  function installDragSelect(options) {
    var canvas = options.canvas;
    var ctx = canvas.getContext('2d');

    var picture = null;
    var load = 0; // raised by every set-up and wipe, so a picture asked for earlier is dropped
    var dpr = root.devicePixelRatio || 1;
    var startX = 0, startY = 0, currentX = 0, currentY = 0;
    var isDragging = false;
    var submitLocked = false;

    function close() {
      invoke(options.closeCommand).catch(function () {});
    }

    function sizeToWindow() {
      var ratio = root.devicePixelRatio || 1;
      canvas.width = Math.max(1, Math.round(root.innerWidth * ratio));
      canvas.height = Math.max(1, Math.round(root.innerHeight * ratio));
      canvas.style.width = root.innerWidth + 'px';
      canvas.style.height = root.innerHeight + 'px';
    }

    function selection() {
      return {
        x: Math.min(startX, currentX),
        y: Math.min(startY, currentY),
        w: Math.abs(currentX - startX),
        h: Math.abs(currentY - startY),
      };
    }

    function roundedBox(x, y, w, h, r) {
      ctx.beginPath();
      ctx.moveTo(x + r, y);
      ctx.lineTo(x + w - r, y);
      ctx.arcTo(x + w, y, x + w, y + r, r);
      ctx.lineTo(x + w, y + h - r);
      ctx.arcTo(x + w, y + h, x + w - r, y + h, r);
      ctx.lineTo(x + r, y + h);
      ctx.arcTo(x, y + h, x, y + h - r, r);
      ctx.lineTo(x, y + r);
      ctx.arcTo(x, y, x + r, y, r);
      ctx.closePath();
    }

    function drawLabel(rect) {
      var text = Math.round(rect.w / dpr) + ' \u00d7 ' + Math.round(rect.h / dpr) + '  \u2014  ' + options.hint;
      ctx.font = LABEL_FONT * dpr + 'px sans-serif';
      var height = LABEL_HEIGHT * dpr;
      var width = ctx.measureText(text).width + 2 * LABEL_INSET * dpr;
      var top = rect.y - LABEL_GAP * dpr - height;
      if (top < 0) top = rect.y + rect.h + LABEL_GAP * dpr;
      roundedBox(rect.x, top, width, height, LABEL_RADIUS * dpr);
      ctx.fillStyle = options.labelFill;
      ctx.fill();
      ctx.fillStyle = options.labelText;
      ctx.fillText(text, rect.x + LABEL_INSET * dpr, top + height - LABEL_INSET * dpr);
    }

    function draw() {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      if (picture) ctx.drawImage(picture, 0, 0);
      ctx.fillStyle = options.dim;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      if (!picture || !isDragging) return;
      var rect = selection();
      if (rect.w <= MIN_SHOWN || rect.h <= MIN_SHOWN) return;
      ctx.drawImage(picture, rect.x, rect.y, rect.w, rect.h, rect.x, rect.y, rect.w, rect.h);
      ctx.strokeStyle = options.color;
      ctx.lineWidth = BORDER * dpr;
      ctx.strokeRect(rect.x, rect.y, rect.w, rect.h);
      drawLabel(rect);
    }

    function loadPicture(path, token) {
      var image = new Image();
      image.onload = function () {
        if (token !== load) return;
        picture = image;
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        dpr = (root.innerWidth > 0 && image.naturalWidth > 0 ? image.naturalWidth / root.innerWidth : 0) ||
          root.devicePixelRatio || 1;
        draw();
      };
      image.onerror = function () {
        if (token === load) console.error('Failed to load screenshot:', path);
      };
      image.src = assetAddress(path);
    }

    function init() {
      load += 1;
      var token = load;
      isDragging = false;
      submitLocked = false;
      startX = startY = currentX = currentY = 0;
      picture = null;
      dpr = root.devicePixelRatio || 1;
      sizeToWindow();
      draw();
      invoke('get_screenshot_path').then(function (path) {
        if (token === load && path) loadPicture(String(path), token);
      }, function (error) {
        if (errorText(error) !== NO_DATA) console.error('Failed to load screenshot:', error);
      });
    }

    // A submitted region may still be in flight, so the lock stays.
    function wipe() {
      load += 1;
      picture = null;
      isDragging = false;
      startX = startY = currentX = currentY = 0;
      sizeToWindow();
      ctx.clearRect(0, 0, canvas.width, canvas.height);
    }

    canvas.addEventListener('mousedown', function (event) {
      if (submitLocked) return;
      startX = currentX = event.clientX * dpr;
      startY = currentY = event.clientY * dpr;
      isDragging = true;
    });

    root.addEventListener('mousemove', function (event) {
      if (!isDragging) return;
      currentX = event.clientX * dpr;
      currentY = event.clientY * dpr;
      draw();
    });

    root.addEventListener('mouseup', function (event) {
      if (submitLocked || !isDragging) return;
      isDragging = false;
      currentX = event.clientX * dpr;
      currentY = event.clientY * dpr;
      var rect = selection();
      if (!(rect.w > options.minSide && rect.h > options.minSide)) {
        close();
        return;
      }
      submitLocked = true;
      invoke(options.submitCommand, {
        x: Math.round(rect.x),
        y: Math.round(rect.y),
        width: Math.round(rect.w),
        height: Math.round(rect.h),
      }).catch(function (error) {
        console.error(options.failureText, error);
        close();
      });
    });

    root.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') close();
    });

    if (options.swallowGestures) {
      var swallow = function (event) { event.preventDefault(); };
      root.addEventListener('wheel', swallow, { passive: false });
      root.addEventListener('contextmenu', swallow);
      root.addEventListener('dragstart', swallow);
    }

    listen(options.showEvent, init);
    listen(options.clearEvent, wipe);
    init();
  }

  root.installDragSelect = installDragSelect;
})(window);
