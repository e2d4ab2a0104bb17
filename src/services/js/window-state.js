// Saving and restoring window size, position and state.
(function () {
  'use strict';
  var api = window.__TAVOLIN__;
  if (!api) return;
  var invoke = api.core.invoke;
  var StateFlags = Object.freeze({
    SIZE: 1,
    POSITION: 2,
    MAXIMIZED: 4,
    VISIBLE: 8,
    DECORATIONS: 16,
    FULLSCREEN: 32,
    ALL: 63
  });
  function restoreState(label, flags) {
    return invoke('plugin:window-state|restore_state', { label: label, flags: flags });
  }
  Object.defineProperty(api, 'windowState', {
    value: Object.freeze({
      StateFlags: StateFlags,
      filename: function () { return invoke('plugin:window-state|filename'); },
      restoreState: restoreState,
      // Without a label the native side takes the calling window's.
      restoreStateCurrent: function (flags) {
        return invoke('plugin:window-state|restore_state', { flags: flags });
      },
      saveWindowState: function (flags) { return invoke('plugin:window-state|save_window_state', { flags: flags }); }
    }),
    enumerable: true
  });
})();
