// window.ipc, the invoke plumbing and the global page API.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser, openPage, sent, ORDER } = require('./harness');

const env = useBrowser();

test('window.ipc cannot be replaced, removed or changed', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(() => {
    const original = window.ipc;
    const post = original.postMessage;
    window.ipc = { postMessage() {} };
    const deleted = delete window.ipc;
    let redefined = true;
    try { Object.defineProperty(window, 'ipc', { value: 1 }); } catch (e) { redefined = false; }
    original.postMessage = () => {};
    const d = Object.getOwnPropertyDescriptor(window, 'ipc');
    return {
      same: window.ipc === original && window.ipc.postMessage === post,
      deleted, redefined, frozen: Object.isFrozen(window.ipc),
      writable: d.writable, configurable: d.configurable, keys: Object.keys(window.ipc),
    };
  });
  assert.deepEqual(r, { same: true, deleted: false, redefined: false, frozen: true, writable: false,
    configurable: false, keys: ['postMessage'] });
  await page.close();
});

test('invoke resolves and rejects with the native answer, through either engine port', async () => {
  for (const port of ['webview', 'webkit', 'webkit-late']) {
    const page = await openPage(env.browser, env.server.page('<p>x</p>'), { port });
    const r = await page.evaluate(async () => {
      const invoke = window.__TAVOLIN__.core.invoke;
      const ok = await invoke('plugin:notification|is_permission_granted');
      const err = await invoke('plugin:autostart|enable').then(() => 'resolved', (e) => e);
      return { ok, err };
    });
    assert.deepEqual(r, { ok: true, err: 'Command plugin:autostart|enable not allowed by ACL' }, port);
    const messages = await page.evaluate(() => window.__sent);
    assert.equal(messages.length, 2);
    assert.equal(typeof messages[0].callback, 'number');
    assert.notEqual(messages[0].callback, messages[0].error);
    assert.deepEqual(messages[0].payload, {});
    await page.close();
  }
});

test('on WebKit a message waits for the Shell\'s end, and each goes with its document\'s address', async () => {
  // Sent while the document-start scripts still run, before top-world.js.
  const early = "window.__early = window.__TAVOLIN_INTERNALS__.invoke('plugin:notification|is_permission_granted');";
  const url = env.server.page('<p>x</p>');
  const page = await openPage(env.browser, url, { port: 'webkit-late', extra: { links: early } });
  const r = await page.evaluate(async () => {
    const early = await window.__early;
    const later = await window.__TAVOLIN__.core.invoke('plugin:autostart|enable').then(() => 'resolved', (e) => e);
    return { early, later, relayed: window.__relayed.filter((m) => m[0] === 'ipc') };
  });
  assert.equal(r.early, true);
  assert.equal(r.later, 'Command plugin:autostart|enable not allowed by ACL');
  assert.deepEqual(r.relayed.map((m) => [m[1], JSON.parse(m[2]).cmd]),
    [[url, 'plugin:notification|is_permission_granted'], [url, 'plugin:autostart|enable']]);
  assert.deepEqual(page.__errors, []);
  await page.close();
});

test('the global API has its twelve modules and the service wrappers send the exact commands', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    const api = window.__TAVOLIN__;
    const calls = [
      api.autostart.enable(), api.autostart.disable(), api.autostart.isEnabled(),
      api.opener.openUrl('https://example.com/'), api.opener.openPath('/tmp'), api.opener.revealItemInDir('/tmp'),
      api.windowState.filename(), api.windowState.restoreState('main', 3), api.windowState.restoreStateCurrent(63),
      api.windowState.saveWindowState(63),
    ];
    await Promise.allSettled(calls);
    return {
      modules: Object.keys(api),
      flags: api.windowState.StateFlags,
      readOnly: (() => { api.autostart = 1; return typeof api.autostart === 'object'; })(),
    };
  });
  assert.deepEqual(r.modules, ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview',
    'webviewWindow', 'window', 'autostart', 'notification', 'opener', 'windowState']);
  assert.deepEqual(r.flags, { SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63 });
  assert.equal(r.readOnly, true);
  assert.deepEqual((await sent(page)).map((m) => m.cmd), [
    'plugin:autostart|enable', 'plugin:autostart|disable', 'plugin:autostart|is_enabled',
    'plugin:opener|open_url', 'plugin:opener|open_path', 'plugin:opener|reveal_item_in_dir',
    'plugin:window-state|filename', 'plugin:window-state|restore_state', 'plugin:window-state|restore_state',
    'plugin:window-state|save_window_state',
  ]);
  await page.close();
});

test('without the global object the service scripts add nothing and fail nothing', async () => {
  const which = ORDER.filter((n) => n !== 'core');
  const page = await openPage(env.browser, env.server.page('<p>x</p>'), { which });
  assert.equal(await page.evaluate(() => typeof window.__TAVOLIN__), 'undefined');
  assert.deepEqual(page.__errors, []);
  await page.close();
});

test('onAction listens through a channel that native messages reach until unregistered', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'));
  const r = await page.evaluate(async () => {
    const got = [];
    const listener = await window.__TAVOLIN__.notification.onAction((e) => got.push(e));
    const reg = window.__sent.find((m) => m.cmd === 'plugin:notification|register_listener');
    const id = Number(reg.payload.handler.split(':')[1]);
    window.__TAVOLIN_INTERNALS__.receive(id, { actionId: 'tap' });
    window.__TAVOLIN_INTERNALS__.receive(id, { actionId: 'no' });
    await listener.unregister();
    const unreg = window.__sent.find((m) => m.cmd === 'plugin:notification|remove_listener');
    return { got, handler: reg.payload.handler, event: reg.payload.event, unreg: unreg.payload, id };
  });
  assert.match(r.handler, /^__CHANNEL__:\d+$/);
  assert.equal(r.event, 'actionPerformed');
  assert.deepEqual(r.got, [{ actionId: 'tap' }, { actionId: 'no' }]);
  assert.deepEqual(r.unreg, { event: 'actionPerformed', channelId: r.id });
  await page.close();
});
