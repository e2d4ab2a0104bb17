// The page scripts tavolin.exe registered with the stand-in WebView2 runtime
// under Wine (it keeps them as script-<n>.js), run in Chromium the way the real
// runtime runs document-created scripts: in the top document and in every
// frame's new document, before the page's own scripts. In the top document
// they give the page its globals; in a frame they must do nothing at all.
//   TAVOLIN_REGISTERED_SCRIPTS=<folder> node --test frames.test.js
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { useBrowser } = require('../web/harness');

const folder = process.env.TAVOLIN_REGISTERED_SCRIPTS;
const number = (name) => Number(/^script-(\d+)\.js$/.exec(name)[1]);
const registered = fs.readdirSync(folder)
  .filter((name) => /^script-\d+\.js$/.test(name))
  .sort((a, b) => number(a) - number(b))
  .map((name) => fs.readFileSync(path.join(folder, name), 'utf8'));

// WebView2's port as every frame has it, recording what is posted, and a
// record of every global the scripts leave behind.
const port = `(() => {
  const posted = [];
  Object.defineProperty(window, '__posted', { value: posted });
  Object.defineProperty(window, '__globalsBefore', { value: Object.getOwnPropertyNames(window) });
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: (m) => posted.push(m) };
})();`;

const env = useBrowser();

async function open() {
  const page = await env.browser.context.newPage();
  await page.addInitScript({ content: port });
  for (const script of registered) await page.addInitScript({ content: script });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const frameHtml = '<a id="out" href="https://elsewhere.example/" target="_blank">out</a>' +
    '<script>window.__native = String(Notification).includes("[native code]");</script>';
  await page.route('http://widget.example/**', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: frameHtml }));
  const url = env.server.page('<script>window.__native = String(Notification).includes("[native code]");</script>' +
    '<iframe id="foreign" src="http://widget.example/embed"></iframe>' +
    `<iframe id="own" src="${env.server.page(frameHtml)}"></iframe>`);
  await page.goto(url);
  await page.waitForFunction(() => document.querySelectorAll('iframe').length === 2 &&
    [...document.querySelectorAll('iframe')].every((f) => f.contentDocument === null || f.contentDocument.readyState === 'complete'));
  const frames = page.frames().filter((f) => f !== page.mainFrame());
  for (const f of frames) await f.waitForFunction(() => document.readyState === 'complete');
  return { page, frames, errors };
}

// What the scripts left in one document, and what it posted when used.
async function inspect(frame) {
  return frame.evaluate(async () => {
    const before = new Set(window.__globalsBefore);
    const added = Object.getOwnPropertyNames(window).filter((n) => !before.has(n) && !['__native', '__globalsBefore'].includes(n));
    const ipc = typeof window.ipc;
    try { new Notification('Hello', { body: 'from a document' }); } catch (e) { /* a frame may not construct one */ }
    const link = document.getElementById('out');
    if (link) link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
    await new Promise((r) => setTimeout(r, 100));
    return { added, ipc, native: window.__native, posted: window.__posted.length };
  });
}

test('the registered scripts are the wrapped page scripts', () => {
  assert.ok(registered.length >= 5, `only ${registered.length} scripts were registered`);
  for (const script of registered) assert.match(script, /^if \(window === window\.top\) \{\n/);
});

test('in the top document they give the page its globals and its messages', async () => {
  const { page, errors } = await open();
  const top = await inspect(page.mainFrame());
  assert.equal(top.ipc, 'object');
  assert.equal(top.native, false, 'the Notification shim is in place');
  assert.ok(top.added.includes('ipc'), `globals added: ${top.added}`);
  assert.ok(top.posted >= 1, 'the notification went to the host');
  assert.deepEqual(errors, []);
  await page.close();
});

test('in a frame, foreign or of the same origin, they do nothing at all', async () => {
  const { page, frames, errors } = await open();
  assert.equal(frames.length, 2);
  for (const frame of frames) {
    const seen = await inspect(frame);
    assert.deepEqual(seen, { added: [], ipc: 'undefined', native: true, posted: 0 }, `in ${frame.url()}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
