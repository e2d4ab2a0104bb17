// window.ipc: how the page's scripts reach the Shell. WebView2 carries the
// text to the host itself. On WebKit the host's message handler lives in a
// script world of its own on the top document (ipc-relay.js), out of reach of
// the page world: the text goes to it as an event on this document, which it
// cancels once it has taken the text.
(function () {
  'use strict';
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  var apply = Reflect.apply;

  function webview() {
    return window.chrome && window.chrome.webview;
  }
  function relay(message) {
    return !apply(dispatch, doc, [new Custom('tavolin:ipc', { detail: message, cancelable: true })]);
  }

  // WebKit runs the document-start scripts of different worlds in no fixed
  // order: until the relay is there, messages wait for it.
  var waiting = null;
  if (!webview() && !relay(null)) {
    waiting = [];
    doc.addEventListener('tavolin:ipc-ready', function () {
      var queued = waiting || [];
      waiting = null;
      queued.forEach(relay);
    }, { once: true });
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (webview()) webview().postMessage(message);
        else if (waiting) waiting.push(message);
        else relay(message);
      }
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
