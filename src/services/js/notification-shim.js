// Replaces the page's Notification with one that hands notifications to the
// native notification service. Runs before any script of the page.
(function () {
  'use strict';
  var internals = window.__TAVOLIN_INTERNALS__;
  var windows = __TEMPLATE_windows__;
  var permission = 'default';

  function sendNotification(options) {
    // A rejection is the page's to see: it surfaces as unhandled.
    internals.invoke('plugin:notification|notify', { options: options });
  }

  function Notification(title, options) {
    var opts = options || {};
    Object.assign(opts, { title: title });
    sendNotification(Object.freeze(opts));
  }

  Notification.requestPermission = function requestPermission() {
    return internals.invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return answer;
    });
  };

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () { return permission; },
    set: function () { throw new Error('Readonly property'); }
  });

  window.Notification = Notification;

  function isPermissionGranted() {
    if (permission !== 'default') return Promise.resolve(permission === 'granted');
    // On Windows every app may show toasts; elsewhere ask the native side.
    if (windows) return Promise.resolve(true);
    return internals.invoke('plugin:notification|is_permission_granted');
  }

  isPermissionGranted().then(function (granted) {
    if (granted) permission = 'granted';
  });
})();
