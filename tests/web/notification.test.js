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
  assert.deepEqual(r, { title: 'Hello', frozen: true, ownKeys: 0, close: 'function', isNotification: true });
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

// ---- Events of the page's own Notification objects ----------------------------

// Sends the native side's word about a toast to the channel its notify named.
const NATIVE = `
  window.__channelOf = (i) => Number(window.__sent.filter((m) => m.cmd === 'plugin:notification|notify')[i]
    .payload.events.slice('__CHANNEL__:'.length));
  window.__tell = (i, type) => window.__TAVOLIN_INTERNALS__.receive(window.__channelOf(i), { type: type });
  window.__turn = () => new Promise((resolve) => setTimeout(resolve, 10));`;

test('a notification nobody listens to takes the plain path; one with handlers names its channel', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'), { extra: { shim: NATIVE } });
  await page.evaluate(async () => {
    new Notification('plain');
    const a = new Notification('onclick');
    a.onclick = () => {};
    const b = new Notification('listener');
    b.addEventListener('close', () => {});
    const c = new Notification('other event');
    c.addEventListener('show', () => {});
    await window.__turn();
  });
  const notifies = (await sent(page)).filter((m) => m.cmd === 'plugin:notification|notify');
  assert.deepEqual(notifies.map((m) => [m.payload.options.title, typeof m.payload.events]),
    [['plain', 'undefined'], ['onclick', 'string'], ['listener', 'string'], ['other event', 'undefined']]);
  assert.match(notifies[1].payload.events, /^__CHANNEL__:\d+$/);
  assert.notEqual(notifies[1].payload.events, notifies[2].payload.events);
  await page.close();
});

test('click and close fire as EventTarget events: order, this, the event, once', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'), { extra: { shim: NATIVE } });
  const r = await page.evaluate(async () => {
    const seen = [];
    const n = new Notification('T');
    n.addEventListener('click', function (e) { seen.push(['listener', e.type, this === n, e.target === n, e.cancelable]); });
    n.onclick = function (e) { seen.push(['onclick', e.type, this === n]); return false; };
    n.onclose = (e) => seen.push(['onclose', e.type, e.target === n]);
    let prevented = null;
    n.addEventListener('click', (e) => { prevented = e.defaultPrevented; });
    await window.__turn();
    window.__tell(0, 'click');
    window.__tell(0, 'click');  // a toast is clicked once; nothing more is heard
    window.__tell(0, 'close');
    await window.__turn();
    // Handlers as attributes: null removes, a new one goes last.
    const m = new Notification('U');
    m.onclick = () => seen.push(['first']);
    m.addEventListener('click', () => seen.push(['second']));
    m.onclick = null;
    m.onclick = () => seen.push(['third']);
    const attribute = [typeof m.onclick, m.onclose];
    await window.__turn();
    window.__tell(1, 'click');
    return { seen, prevented, attribute, instance: n instanceof EventTarget };
  });
  assert.deepEqual(r.seen, [
    ['listener', 'click', true, true, true], ['onclick', 'click', true], ['onclose', 'close', true],
    ['second'], ['third'],
  ]);
  assert.equal(r.prevented, true, 'returning false from onclick cancels the event');
  assert.deepEqual(r.attribute, ['function', null]);
  assert.equal(r.instance, true);
  assert.deepEqual(page.__errors, []);
  await page.close();
});

test('close(): before the hand-over nothing is shown; afterwards close fires once and the object hears no more', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'), { extra: { shim: NATIVE } });
  const r = await page.evaluate(async () => {
    const seen = [];
    const early = new Notification('never shown');
    early.onclose = () => seen.push('early close');
    early.close();
    early.close();
    await window.__turn();
    const late = new Notification('shown');
    late.onclick = () => seen.push('late click');
    late.onclose = () => seen.push('late close');
    await window.__turn();
    late.close();
    await window.__turn();
    window.__tell(0, 'click');
    const plain = new Notification('plain');
    await window.__turn();
    plain.close();
    let thrown = null;
    try { Notification.prototype.close.call({}); } catch (e) { thrown = e.constructor.name; }
    const notifies = window.__sent.filter((m) => m.cmd === 'plugin:notification|notify');
    return {
      seen, thrown,
      titles: notifies.map((m) => m.payload.options.title),
      closes: window.__sent.filter((m) => m.cmd === 'plugin:notification|close').map((m) => m.payload),
      channel: notifies[0].payload.events,
    };
  });
  assert.deepEqual(r.seen, ['early close', 'late close']);
  assert.deepEqual(r.titles, ['shown', 'plain']);
  // Only the awaited toast can be taken away: the app is asked once, by its channel.
  assert.deepEqual(r.closes, [{ events: r.channel }]);
  assert.equal(r.thrown, 'TypeError');
  assert.deepEqual(page.__errors, []);
  await page.close();
});

test('window.focus() asks the app only right after a click on a toast, and once', async () => {
  const page = await openPage(env.browser, env.server.page('<p>x</p>'), { extra: { shim: NATIVE } });
  const r = await page.evaluate(async () => {
    const focusCalls = () => window.__sent.filter((m) => m.cmd === 'plugin:notification|focus').length;
    const counts = [];
    window.focus();  // no click: nothing asked
    counts.push(focusCalls());
    const n = new Notification('T');
    n.onclick = () => { window.focus(); window.focus(); };
    await window.__turn();
    window.__tell(0, 'click');
    counts.push(focusCalls());
    window.focus();  // the one chance is used
    counts.push(focusCalls());
    return { counts, own: Object.getOwnPropertyDescriptor(window, 'focus').writable };
  });
  assert.deepEqual(r.counts, [0, 1, 1]);
  assert.equal(r.own, true);
  await page.close();
});
