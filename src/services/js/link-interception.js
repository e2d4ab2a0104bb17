// Links that ask for a new window (target "_blank", or a Ctrl- or Shift-click)
// go to the system's default browser, mail or phone program instead.
(function () {
  'use strict';
  var internals = window.__TAVOLIN_INTERNALS__;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function findLink(event) {
    // The composed path reaches into open shadow trees.
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  function targetOf(link) {
    if (link.hasAttribute('target')) return link.getAttribute('target');
    var base = link.ownerDocument && link.ownerDocument.querySelector('base[target]');
    return base ? base.getAttribute('target') : null;
  }

  function hrefOf(link) {
    // An SVG link's href is an animated string, relative to the document.
    var href = link.href;
    if (href && typeof href === 'object') href = href.animVal;
    return typeof href === 'string' ? href : '';
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = findLink(event);
    if (!link) return;
    var target = targetOf(link);
    var href = hrefOf(link);
    if (!href) return;
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(href, link.baseURI);
    } catch (e) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: url.toString() });
  });
})();
