// The Notification shim as the page sees it.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser, openPage, sent } = require('./harness');

const env = useBrowser();

test('permission reads "default" while injected and "granted" in the first page script', async () => {
  const html = '<script>window.__first = Notification.permission;</script>';
  const page = await openPage(env.browser, env.server.page(html), {
    extra: { shim: '\nwindow.__atInjection = Notification.permission;\n' },
  });
  const r = await page.evaluate(() => ({
    atInjection: window.__atInjection,
    first: window.__first,
    now: Notification.permission,
    enumerable: Object.keys(Notification).includes('permission'),
  }));
  assert.deepEqual(r, { atInjection: 'default', first: 'granted', now: 'granted', enumerable: true });
  // Windows never asks the native side at start-up.
  assert.deepEqual(await sent(page), []);
  await page.close();
});

test('assigning permission throws Error("Readonly property") and changes nothing', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(() => {
    const results = [];
    for (const strict of [false, true]) {
      try {
        if (strict) (function () { 'use strict'; Notification.permission = 'denied'; })();
        else Notification.permission = 'denied';
        results.push('no error');
      } catch (e) {
        results.push(`${e.constructor.name}: ${e.message}`);
      }
    }
    return { results, permission: Notification.permission };
  });
  assert.deepEqual(r, { results: ['Error: Readonly property', 'Error: Readonly property'], permission: 'granted' });
  await page.close();
});

test('new Notification sends notify with the title written into the frozen options', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(() => {
    const options = { body: 'World', title: 'old', icon: 'bell.png' };
    const n = new Notification('Hello', options);
    const bare = new Notification('Only');
    new Notification(undefined, null);
    return {
      title: options.title, frozen: Object.isFrozen(options),
      ownKeys: Object.getOwnPropertyNames(n).length + Object.getOwnPropertyNames(bare).length,
      close: typeof n.close, isNotification: n instanceof Notification,
    };
  });
  assert.deepEqual(r, { title: 'Hello', frozen: true, ownKeys: 0, close: 'undefined', isNotification: true });
  assert.deepEqual(await sent(page), [
    { cmd: 'plugin:notification|notify', payload: { options: { body: 'World', title: 'Hello', icon: 'bell.png' } } },
    { cmd: 'plugin:notification|notify', payload: { options: { title: 'Only' } } },
    { cmd: 'plugin:notification|notify', payload: { options: {} } },
  ]);
  await page.close();
});

test('a refused notify surfaces as an unhandled rejection', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const reason = await page.evaluate(() => new Promise((resolve) => {
    window.__answer = (m) => ({ ok: false, value: 'invalid args `options` for command `notify`: bad' });
    window.addEventListener('unhandledrejection', (e) => resolve(e.reason));
    new Notification('x', { id: 'not a number' });
  }));
  assert.equal(reason, 'invalid args `options` for command `notify`: bad');
  await page.close();
});

test('requestPermission ignores a callback and stores the answer', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    let called = false;
    const answer = await Notification.requestPermission(() => { called = true; });
    await new Promise((resolve) => setTimeout(resolve, 50));
    const after = [];
    for (const native of ['prompt', 'prompt-with-rationale', 'denied', 'granted']) {
      window.__answer = () => ({ ok: true, value: native });
      const raw = await Notification.requestPermission();
      after.push([raw, Notification.permission]);
    }
    return { answer, called, after };
  });
  assert.deepEqual(r, {
    answer: 'granted', called: false,
    after: [['prompt', 'default'], ['prompt-with-rationale', 'default'], ['denied', 'denied'], ['granted', 'granted']],
  });
  const messages = await sent(page);
  assert.equal(messages.length, 5);
  assert.deepEqual(messages[0], { cmd: 'plugin:notification|request_permission', payload: {} });
  await page.close();
});

test('the notification module goes through the shim', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    const n = window.__TAVOLIN__.notification;
    n.sendNotification('Plain');
    n.sendNotification({ title: 'T', body: 'B' });
    return { granted: await n.isPermissionGranted(), asked: await n.requestPermission() };
  });
  assert.deepEqual(r, { granted: true, asked: 'granted' });
  assert.deepEqual(await sent(page), [
    { cmd: 'plugin:notification|notify', payload: { options: { title: 'Plain' } } },
    { cmd: 'plugin:notification|notify', payload: { options: { title: 'T', body: 'B' } } },
    { cmd: 'plugin:notification|request_permission', payload: {} },
  ]);
  await page.close();
});
