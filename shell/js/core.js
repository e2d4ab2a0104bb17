// The global page API: window.__TAVOLIN__ with one module per Shell subject.
// Each wrapper sends "plugin:<service>|<command>" through the bridge; whether
// a page may run it is decided natively, by the permission table alone.
(function () {
  'use strict';
  var internals = window.__TAVOLIN_INTERNALS__;
  if (!internals) return;
  var invoke = internals.invoke;

  function command(service, name) {
    return function (args) { return invoke('plugin:' + service + '|' + name, args); };
  }

  function PluginListener(plugin, event, channelId) {
    this.plugin = plugin;
    this.event = event;
    this.channelId = channelId;
  }
  PluginListener.prototype.unregister = function () {
    return invoke('plugin:' + this.plugin + '|remove_listener', { event: this.event, channelId: this.channelId });
  };

  function addPluginListener(plugin, event, callback) {
    var handler = new internals.Channel(callback);
    return invoke('plugin:' + plugin + '|register_listener', { event: event, handler: handler }).then(function () {
      return new PluginListener(plugin, event, handler.id);
    });
  }

  var core = Object.freeze({
    invoke: invoke,
    transformCallback: internals.transformCallback,
    Channel: internals.Channel,
    PluginListener: PluginListener,
    addPluginListener: addPluginListener
  });

  var app = Object.freeze({
    getName: function () { return invoke('plugin:app|name'); },
    getVersion: function () { return invoke('plugin:app|version'); },
    getIdentifier: function () { return invoke('plugin:app|identifier'); },
    show: function () { return invoke('plugin:app|app_show'); },
    hide: function () { return invoke('plugin:app|app_hide'); },
    defaultWindowIcon: function () { return invoke('plugin:app|default_window_icon'); },
    setTheme: function (theme) { return invoke('plugin:app|set_app_theme', { theme: theme }); }
  });

  function Size(type) {
    return function (width, height) { this.type = type; this.width = width; this.height = height; };
  }
  function Position(type) {
    return function (x, y) { this.type = type; this.x = x; this.y = y; };
  }
  var dpi = Object.freeze({
    LogicalSize: Size('Logical'),
    PhysicalSize: Size('Physical'),
    LogicalPosition: Position('Logical'),
    PhysicalPosition: Position('Physical')
  });

  function listen(event, handler, options) {
    var target = (options && options.target) || { kind: 'Any' };
    return invoke('plugin:event|listen', {
      event: event,
      target: typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target,
      handler: internals.transformCallback(handler, false)
    }).then(function (eventId) {
      return function () { return invoke('plugin:event|unlisten', { event: event, eventId: eventId }); };
    });
  }
  var event = Object.freeze({
    listen: listen,
    once: function (name, handler, options) {
      var unlistenPromise = listen(name, function (e) {
        unlistenPromise.then(function (unlisten) { unlisten(); });
        handler(e);
      }, options);
      return unlistenPromise;
    },
    emit: function (name, payload) { return invoke('plugin:event|emit', { event: name, payload: payload }); },
    emitTo: function (target, name, payload) {
      return invoke('plugin:event|emit_to', {
        target: typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target,
        event: name,
        payload: payload
      });
    }
  });

  var image = Object.freeze({
    newImage: function (rgba, width, height) { return invoke('plugin:image|new', { rgba: rgba, width: width, height: height }); },
    fromBytes: function (bytes) { return invoke('plugin:image|from_bytes', { bytes: bytes }); },
    fromPath: function (path) { return invoke('plugin:image|from_path', { path: path }); },
    rgba: function (rid) { return invoke('plugin:image|rgba', { rid: rid }); },
    size: function (rid) { return invoke('plugin:image|size', { rid: rid }); }
  });

  var menu = Object.freeze({
    create: function (kind, options) { return invoke('plugin:menu|new', { kind: kind, options: options }); },
    append: function (rid, kind, items) { return invoke('plugin:menu|append', { rid: rid, kind: kind, items: items }); },
    remove: function (rid, kind, item) { return invoke('plugin:menu|remove', { rid: rid, kind: kind, item: item }); },
    popup: function (rid, kind, window, at) { return invoke('plugin:menu|popup', { rid: rid, kind: kind, window: window, at: at }); },
    setAsAppMenu: function (rid) { return invoke('plugin:menu|set_as_app_menu', { rid: rid }); },
    setAsWindowMenu: function (rid, window) { return invoke('plugin:menu|set_as_window_menu', { rid: rid, window: window }); }
  });

  // Test helpers for pages written against the API; they only answer
  // commands inside this page and never reach the native side.
  var mocked = null;
  var mocks = Object.freeze({
    mockIPC: function (handler) { mocked = handler; },
    clearMocks: function () { mocked = null; },
    invoke: function (cmd, args) {
      if (!mocked) return Promise.reject('no IPC mock is installed');
      try { return Promise.resolve(mocked(cmd, args)); } catch (e) { return Promise.reject(e); }
    }
  });

  var path = Object.freeze({
    resolveDirectory: function (directory, p) { return invoke('plugin:path|resolve_directory', { directory: directory, path: p }); },
    resolve: function (paths) { return invoke('plugin:path|resolve', { paths: paths }); },
    normalize: function (p) { return invoke('plugin:path|normalize', { path: p }); },
    join: function (paths) { return invoke('plugin:path|join', { paths: paths }); },
    dirname: function (p) { return invoke('plugin:path|dirname', { path: p }); },
    extname: function (p) { return invoke('plugin:path|extname', { path: p }); },
    basename: function (p, ext) { return invoke('plugin:path|basename', { path: p, ext: ext }); },
    isAbsolute: function (p) { return invoke('plugin:path|is_absolute', { path: p }); }
  });

  var tray = Object.freeze({
    create: function (options) { return invoke('plugin:tray|new', { options: options || {} }); },
    getById: function (id) { return invoke('plugin:tray|get_by_id', { id: id }); },
    removeById: function (id) { return invoke('plugin:tray|remove_by_id', { id: id }); },
    setTooltip: function (rid, tooltip) { return invoke('plugin:tray|set_tooltip', { rid: rid, tooltip: tooltip }); },
    setVisible: function (rid, visible) { return invoke('plugin:tray|set_visible', { rid: rid, visible: visible }); }
  });

  var webview = Object.freeze({
    getAllWebviews: function () { return invoke('plugin:webview|get_all_webviews'); },
    createWebview: function (options) { return invoke('plugin:webview|create_webview', { options: options }); },
    print: function (label) { return invoke('plugin:webview|print', { label: label }); },
    setZoom: function (label, value) { return invoke('plugin:webview|set_webview_zoom', { label: label, value: value }); },
    close: function (label) { return invoke('plugin:webview|webview_close', { label: label }); }
  });

  var webviewWindow = Object.freeze({
    createWebviewWindow: function (options) { return invoke('plugin:webview|create_webview_window', { options: options }); },
    getAllWebviewWindows: function () { return invoke('plugin:window|get_all_windows'); }
  });

  function windowCommand(name) {
    return function (label, value) { return invoke('plugin:window|' + name, { label: label, value: value }); };
  }
  var windowModule = Object.freeze({
    getAllWindows: command('window', 'get_all_windows'),
    show: windowCommand('show'),
    hide: windowCommand('hide'),
    close: windowCommand('close'),
    setFocus: windowCommand('set_focus'),
    unminimize: windowCommand('unminimize'),
    maximize: windowCommand('maximize'),
    setTitle: windowCommand('set_title'),
    setSize: windowCommand('set_size'),
    setPosition: windowCommand('set_position'),
    setFullscreen: windowCommand('set_fullscreen'),
    isVisible: windowCommand('is_visible'),
    isMaximized: windowCommand('is_maximized'),
    innerSize: windowCommand('inner_size'),
    outerPosition: windowCommand('outer_position')
  });

  var api = {};
  var modules = {
    app: app, core: core, dpi: dpi, event: event, image: image, menu: menu, mocks: mocks,
    path: path, tray: tray, webview: webview, webviewWindow: webviewWindow, window: windowModule
  };
  Object.keys(modules).forEach(function (name) {
    Object.defineProperty(api, name, { value: modules[name], enumerable: true });
  });
  Object.defineProperty(window, '__TAVOLIN__', { value: api, writable: false, configurable: false, enumerable: false });
})();
