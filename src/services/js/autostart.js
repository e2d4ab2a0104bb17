// Start at login for pages that hold the permission (none do in this app).
(function () {
  'use strict';
  var api = window.__TAVOLIN__;
  if (!api) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'autostart', {
    value: Object.freeze({
      enable: function () { return invoke('plugin:autostart|enable'); },
      disable: function () { return invoke('plugin:autostart|disable'); },
      isEnabled: function () { return invoke('plugin:autostart|is_enabled'); }
    }),
    enumerable: true
  });
})();
