// The page half of the command bridge: invoke() sends a command through
// window.ipc and returns a promise; the native side answers by calling
// receive() with the id of one of the two callbacks invoke registered.
// Channels are callbacks that stay registered for later messages.
(function () {
  'use strict';
  var callbacks = new Map();
  var nextId = 1;

  function transformCallback(callback, once) {
    var id = nextId++;
    callbacks.set(id, { fn: callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function receive(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  function Channel(onmessage) {
    var self = this;
    var handler = typeof onmessage === 'function' ? onmessage : function () {};
    Object.defineProperty(this, 'id', {
      value: transformCallback(function (message) { handler(message); }, false),
      enumerable: true
    });
    Object.defineProperty(this, 'onmessage', {
      get: function () { return handler; },
      set: function (fn) { handler = typeof fn === 'function' ? fn : function () {}; },
      enumerable: true
    });
    this.close = function () { unregisterCallback(self.id); };
  }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var resolveId = transformCallback(function (value) {
        unregisterCallback(rejectId);
        resolve(value);
      }, true);
      var rejectId = transformCallback(function (error) {
        unregisterCallback(resolveId);
        reject(error);
      }, true);
      var message;
      try {
        message = JSON.stringify({
          cmd: cmd,
          callback: resolveId,
          error: rejectId,
          payload: args === undefined ? {} : args,
          options: options === undefined ? null : options
        });
      } catch (e) {
        unregisterCallback(resolveId);
        unregisterCallback(rejectId);
        reject(String(e));
        return;
      }
      window.ipc.postMessage(message);
    });
  }

  Object.defineProperty(window, '__TAVOLIN_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      receive: receive,
      Channel: Channel
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
