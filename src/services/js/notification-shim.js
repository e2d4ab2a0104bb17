// Replaces the page's Notification with one that hands notifications to the
// native notification service. Runs before any script of the page.
(function () {
  'use strict';
  var internals = window.__TAVOLIN_INTERNALS__;
  var windows = __TEMPLATE_windows__;
  var permission = 'default';

  var Target = EventTarget;
  var addListener = EventTarget.prototype.addEventListener;
  var removeListener = EventTarget.prototype.removeEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var construct = Reflect.construct;
  var apply = Reflect.apply;
  var PageEvent = Event;
  var states = new WeakMap();
  var later = typeof queueMicrotask === 'function' ? queueMicrotask : function (fn) { Promise.resolve().then(fn); };

  // A window.focus() within this long after a click on one of this
  // document's toasts may bring the window forward (once; the native side
  // holds the same bound and is the one that decides).
  var FOCUS_GRACE_MS = 5000;
  var clickedAt = -Infinity;

  function sendNotification(options, events) {
    // A rejection is the page's to see: it surfaces as unhandled.
    var args = { options: options };
    if (events) args.events = events;
    internals.invoke('plugin:notification|notify', args);
  }

  function fire(notification, type, cancelable) {
    apply(dispatch, notification, [new PageEvent(type, { cancelable: !!cancelable })]);
  }

  // The toast is gone: the object hears nothing more.
  function finish(state) {
    state.closed = true;
    if (state.channel) state.channel.close();
  }

  // What the native side reports of a toast whose object someone listens to.
  function heard(notification, state, message) {
    if (state.closed || !message || typeof message !== 'object') return;
    if (message.type === 'click') {
      clickedAt = Date.now();
      fire(notification, 'click', true);
    } else if (message.type !== 'close') {
      return;
    }
    // A clicked toast is gone as well.
    finish(state);
    fire(notification, 'close', false);
  }

  // Sent once the constructing script has run, so that the handlers it sets
  // right after `new Notification` decide whether the toast is awaited at
  // all: one nobody listens to takes the plain path.
  function handOver(notification, state, options) {
    if (state.closed) return;
    state.sent = true;
    if (!state.wanted.click && !state.wanted.close) return sendNotification(options, null);
    state.channel = new internals.Channel(function (message) { heard(notification, state, message); });
    sendNotification(options, state.channel);
  }

  function Notification(title, options) {
    var opts = options || {};
    Object.assign(opts, { title: title });
    Object.freeze(opts);
    var self = construct(Target, [], new.target || Notification);
    var state = { wanted: {}, handlers: {}, sent: false, closed: false, channel: null };
    states.set(self, state);
    later(function () { handOver(self, state, opts); });
    return self;
  }
  Object.setPrototypeOf(Notification, Target);
  Notification.prototype = Object.create(Target.prototype, {
    constructor: { value: Notification, writable: true, configurable: true }
  });

  function stateOf(notification) {
    var state = states.get(notification);
    if (!state) throw new TypeError('Illegal invocation');
    return state;
  }

  function method(name, fn) {
    Object.defineProperty(fn, 'name', { value: name });
    Object.defineProperty(Notification.prototype, name, { value: fn, writable: true, enumerable: true, configurable: true });
  }

  method('addEventListener', function addEventListener(type, listener) {
    var state = states.get(this);
    if (state && listener) state.wanted[String(type)] = true;
    return apply(addListener, this, arguments);
  });

  // One not yet handed over is never shown; one that is awaited is taken off
  // the screen where the system allows it. Either way the object fires
  // "close" and hears nothing more. (A toast that nobody listened to when it
  // was handed over is not followed, and stays.)
  method('close', function close() {
    var state = stateOf(this);
    if (state.closed) return;
    if (state.channel) internals.invoke('plugin:notification|close', { events: state.channel }).catch(function () {});
    finish(state);
    var self = this;
    setTimeout(function () { fire(self, 'close', false); }, 0);
  });

  // onclick and onclose as event handler attributes: one listener each,
  // added where the first handler is set and calling whatever is set now.
  ['click', 'close'].forEach(function (type) {
    Object.defineProperty(Notification.prototype, 'on' + type, {
      enumerable: true,
      configurable: true,
      get: function () {
        var handler = stateOf(this).handlers[type];
        return handler ? handler.value : null;
      },
      set: function (value) {
        var state = stateOf(this);
        var handler = state.handlers[type];
        if (typeof value !== 'object' && typeof value !== 'function') value = null;
        if (value === null) {
          if (handler) apply(removeListener, this, [type, handler.listener]);
          delete state.handlers[type];
          return;
        }
        if (!handler) {
          handler = state.handlers[type] = {
            value: null,
            listener: function (event) {
              if (typeof handler.value !== 'function') return;
              if (apply(handler.value, this, [event]) === false) event.preventDefault();
            }
          };
          apply(addListener, this, [type, handler.listener]);
        }
        handler.value = value;
        state.wanted[type] = true;
      }
    });
  });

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

  // As browsers allow in a notification's click handler, a focus() soon
  // after a click asks the app to bring its window forward.
  var nativeFocus = window.focus;
  if (typeof nativeFocus === 'function') {
    Object.defineProperty(window, 'focus', {
      value: function focus() {
        var result = apply(nativeFocus, this, arguments);
        if (Date.now() - clickedAt < FOCUS_GRACE_MS) {
          clickedAt = -Infinity;
          internals.invoke('plugin:notification|focus').catch(function () {});
        }
        return result;
      },
      writable: true,
      enumerable: true,
      configurable: true
    });
  }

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
