// Helpers of the pages that save pictures and recordings to disk. Loaded as a plain script before the page's own.
(function (root) {
  'use strict';

  function pad(number, width) {
    var text = String(number);
    while (text.length < width) text = '0' + text;
    return text;
  }

  // The local time as "YYYY-MM-DD_HH-MM-SS", for proposed file names: no colons, which some desktop systems refuse
  // in a file name.
  function humanTimestamp() {
    var now = new Date();
    var date = [pad(now.getFullYear(), 4), pad(now.getMonth() + 1, 2), pad(now.getDate(), 2)].join('-');
    var time = [pad(now.getHours(), 2), pad(now.getMinutes(), 2), pad(now.getSeconds(), 2)].join('-');
    return date + '_' + time;
  }

  root.humanTimestamp = humanTimestamp;
})(typeof window !== 'undefined' ? window : globalThis);
