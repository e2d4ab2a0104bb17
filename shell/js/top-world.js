// The Shell's own script on WebKit's top document, in a script world of its
// own: page scripts, frames and whatever they patch can reach neither it nor
// the message handler that only this world holds. Every message carries the
// address of this document.
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.ipc;
  var here = window.location;
  function tell(kind, value) {
    handler.postMessage([kind, here.href, value]);
  }

  // window.ipc's other end: each text the page world posts on this document
  // goes to the host, which judges the command as coming from here.
  document.addEventListener('tavolin:ipc', function (event) {
    var message = event.detail;
    event.preventDefault();
    if (typeof message === 'string') tell('ipc', message);
  }, true);
  document.dispatchEvent(new CustomEvent('tavolin:ipc-ready'));

  // A click on a link that may navigate this document: the host hears of it
  // before the engine asks whether to follow it, so that it knows that
  // question comes from this document and not from a frame. The engine asks
  // within the click's own task; after it, the word no longer holds.
  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var name = typeof path[i].nodeName === 'string' ? path[i].nodeName.toUpperCase() : '';
      if ((name === 'A' || name === 'AREA') && path[i].hasAttribute('href')) return path[i];
    }
    return null;
  }
  function targetOf(link) {
    if (link.hasAttribute('target')) return link.getAttribute('target');
    var base = link.ownerDocument.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }
  window.addEventListener('click', function (event) {
    var link = linkOf(event);
    if (!link) return;
    var target = targetOf(link).toLowerCase();
    if (target !== '' && target !== '_self' && target !== '_top' && target !== '_parent') return;
    var href = link.href;
    if (href && typeof href === 'object') {  // SVG: relative to the document
      try { href = new URL(href.animVal, link.baseURI).href; } catch (e) { return; }
    }
    if (typeof href !== 'string' || !href) return;
    tell('link', href);
    setTimeout(function () { tell('link', null); }, 0);
  }, true);
})();
