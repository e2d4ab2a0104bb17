// The Badging API: navigator.setAppBadge() and navigator.clearAppBadge()
// set and clear the app's unread badge through the badge service. Only the
// web app may; any other page's promise is rejected with NotAllowedError.
(function () {
  'use strict';
  var internals = window.__TAVOLIN_INTERNALS__;
  if (!internals || typeof Navigator !== 'function') return;
  var invoke = internals.invoke;
  var Native = Navigator;
  var Failure = DOMException;
  var MAX = 9007199254740991;  // unsigned long long as JavaScript numbers reach it

  function failed(name, reason) {
    return new TypeError("Failed to execute '" + name + "' on 'Navigator': " + reason);
  }

  function send(command, args) {
    return invoke(command, args).then(function () { return undefined; }, function (reason) {
      throw new Failure(typeof reason === 'string' ? reason : String(reason), 'NotAllowedError');
    });
  }

  // [EnforceRange] unsigned long long: a finite number in range, truncated.
  function contents(value) {
    var n = +value;  // TypeError for a Symbol or a BigInt, as WebIDL has it
    if (!isFinite(n)) throw failed('setAppBadge', 'Value is not a finite number.');
    n = Math.trunc(n);
    if (n < 0 || n > MAX) throw failed('setAppBadge', "Value is outside the 'unsigned long long' value range.");
    return n === 0 ? 0 : n;  // no -0
  }

  function define(name, fn) {
    Object.defineProperty(fn, 'name', { value: name });
    Object.defineProperty(Native.prototype, name, { value: fn, writable: true, enumerable: true, configurable: true });
  }

  define('setAppBadge', function setAppBadge() {
    if (!(this instanceof Native)) return Promise.reject(new TypeError('Illegal invocation'));
    var value = arguments[0];
    var args = {};
    try {
      // Missing or undefined: a badge without a number. 0 clears it.
      if (value !== undefined) args.contents = contents(value);
    } catch (e) {
      return Promise.reject(e);
    }
    return send('plugin:badge|set', args);
  });

  define('clearAppBadge', function clearAppBadge() {
    if (!(this instanceof Native)) return Promise.reject(new TypeError('Illegal invocation'));
    return send('plugin:badge|clear', {});
  });
})();
