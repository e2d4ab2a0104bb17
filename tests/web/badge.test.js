// The Badging API as the page sees it: navigator.setAppBadge and clearAppBadge.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser, openPage, sent } = require('./harness');

const env = useBrowser();

test('setAppBadge and clearAppBadge send what the Badging API says and resolve with undefined', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    const results = [];
    for (const args of [[3], [], [undefined], [0], [2.7], ['5'], [null], [{ valueOf: () => 120 }]])
      results.push(await navigator.setAppBadge(...args));
    results.push(await navigator.clearAppBadge());
    const d = Object.getOwnPropertyDescriptor(Navigator.prototype, 'setAppBadge');
    return {
      results: results.map((v) => (v === undefined ? 'undefined' : v)),
      shape: [navigator.setAppBadge.length, navigator.setAppBadge.name, navigator.clearAppBadge.length,
        d.enumerable, d.writable, d.configurable, Object.keys(navigator).length],
    };
  });
  assert.deepEqual(r.results, Array(9).fill('undefined'));
  assert.deepEqual(r.shape, [0, 'setAppBadge', 0, true, true, true, 0]);
  assert.deepEqual(await sent(page), [
    { cmd: 'plugin:badge|set', payload: { contents: 3 } },
    { cmd: 'plugin:badge|set', payload: {} },
    { cmd: 'plugin:badge|set', payload: {} },
    { cmd: 'plugin:badge|set', payload: { contents: 0 } },
    { cmd: 'plugin:badge|set', payload: { contents: 2 } },
    { cmd: 'plugin:badge|set', payload: { contents: 5 } },
    { cmd: 'plugin:badge|set', payload: { contents: 0 } },
    { cmd: 'plugin:badge|set', payload: { contents: 120 } },
    { cmd: 'plugin:badge|clear', payload: {} },
  ]);
  await page.close();
});

test('values outside unsigned long long reject with TypeError and send nothing', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    const out = [];
    for (const value of [NaN, Infinity, -1, -0.5 - 1, 2 ** 53, 'abc', 10n, Symbol('s'), { valueOf() { throw new RangeError('mine'); } }]) {
      try {
        const p = navigator.setAppBadge(value);
        out.push(p instanceof Promise ? await p.then(() => 'resolved', (e) => e.constructor.name + ': ' + e.message) : 'no promise');
      } catch (e) {
        out.push('thrown ' + e.constructor.name);
      }
    }
    out.push(await navigator.setAppBadge.call({}, 1).catch((e) => e.constructor.name));
    return out;
  });
  assert.deepEqual(r.slice(0, 5), [
    "TypeError: Failed to execute 'setAppBadge' on 'Navigator': Value is not a finite number.",
    "TypeError: Failed to execute 'setAppBadge' on 'Navigator': Value is not a finite number.",
    "TypeError: Failed to execute 'setAppBadge' on 'Navigator': Value is outside the 'unsigned long long' value range.",
    "TypeError: Failed to execute 'setAppBadge' on 'Navigator': Value is outside the 'unsigned long long' value range.",
    "TypeError: Failed to execute 'setAppBadge' on 'Navigator': Value is outside the 'unsigned long long' value range.",
  ]);
  assert.match(r[5], /^TypeError: .*not a finite number/);
  assert.match(r[6], /^TypeError: /);  // a BigInt
  assert.match(r[7], /^TypeError: /);  // a Symbol
  assert.equal(r[8], 'RangeError: mine');
  assert.equal(r[9], 'TypeError');
  assert.deepEqual(await sent(page), []);
  await page.close();
});

test('a page the app refuses gets NotAllowedError', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    window.__answer = (m) => ({ ok: false, value: 'Command ' + m.cmd + ' not allowed by ACL' });
    const out = [];
    for (const call of [() => navigator.setAppBadge(4), () => navigator.clearAppBadge()]) {
      out.push(await call().then(() => 'resolved', (e) => [e instanceof DOMException, e.name, e.message]));
    }
    return out;
  });
  assert.deepEqual(r, [
    [true, 'NotAllowedError', 'Command plugin:badge|set not allowed by ACL'],
    [true, 'NotAllowedError', 'Command plugin:badge|clear not allowed by ACL'],
  ]);
  await page.close();
});
