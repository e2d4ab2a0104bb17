// Opening addresses and files with the system's default programs.
(function () {
  'use strict';
  var api = window.__TAVOLIN__;
  if (!api) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'opener', {
    value: Object.freeze({
      openUrl: function (url, openWith) { return invoke('plugin:opener|open_url', { url: url, with: openWith }); },
      openPath: function (path, openWith) { return invoke('plugin:opener|open_path', { path: path, with: openWith }); },
      revealItemInDir: function (path) { return invoke('plugin:opener|reveal_item_in_dir', { path: path }); }
    }),
    enumerable: true
  });
})();
