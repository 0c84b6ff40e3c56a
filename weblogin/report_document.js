// Runs in every frame of every page, in a script world of its own that the page's scripts cannot
// see or reach. When the frame's document has finished loading it tells the program the frame's
// address, the text of its document element and its cookie string.
(function () {
  'use strict';
  function report() {
    var root = document.documentElement;
    if (!root)
      return;
    var text = root.outerText;
    window.webkit.messageHandlers.quorvelDocument.postMessage({
      address: String(window.location.href),
      text: text === undefined || text === null ? '' : String(text),
      cookie: String(document.cookie || '')
    });
  }
  if (document.readyState === 'complete')
    report();
  else
    window.addEventListener('load', report, {once: true});
})();
