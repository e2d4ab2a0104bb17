// The notification service's page API. Sending and the permission questions
// go through window.Notification, which the service's own script replaces.
(function () {
  'use strict';
  var api = window.__TAVOLIN__;
  if (!api) return;
  var core = api.core;
  var invoke = core.invoke;

  function isPermissionGranted() {
    if (window.Notification.permission !== 'default') {
      return Promise.resolve(window.Notification.permission === 'granted');
    }
    return invoke('plugin:notification|is_permission_granted');
  }

  function requestPermission() {
    return window.Notification.requestPermission();
  }

  function sendNotification(options) {
    if (typeof options === 'string') {
      new window.Notification(options);
    } else {
      new window.Notification(options.title, options);
    }
  }

  Object.defineProperty(api, 'notification', {
    value: Object.freeze({
      sendNotification: sendNotification,
      requestPermission: requestPermission,
      isPermissionGranted: isPermissionGranted,
      registerActionTypes: function (types) { return invoke('plugin:notification|register_action_types', { types: types }); },
      pending: function () { return invoke('plugin:notification|get_pending'); },
      cancel: function (notifications) { return invoke('plugin:notification|cancel', { notifications: notifications }); },
      cancelAll: function () { return invoke('plugin:notification|cancel'); },
      active: function () { return invoke('plugin:notification|get_active'); },
      removeActive: function (notifications) { return invoke('plugin:notification|remove_active', { notifications: notifications }); },
      removeAllActive: function () { return invoke('plugin:notification|remove_active'); },
      createChannel: function (channel) { return invoke('plugin:notification|create_channel', channel); },
      removeChannel: function (id) { return invoke('plugin:notification|delete_channel', { id: id }); },
      channels: function () { return invoke('plugin:notification|list_channels'); },
      onNotificationReceived: function (cb) { return core.addPluginListener('notification', 'notification', cb); },
      onAction: function (cb) { return core.addPluginListener('notification', 'actionPerformed', cb); }
    }),
    enumerable: true
  });
})();
