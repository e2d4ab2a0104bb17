// Link-click interception: which clicks become "open_url" and which go on.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser, openPage, sent } = require('./harness');

const env = useBrowser();

// The page's own last click listener notes whether the click's default was
// prevented before it, then stops every navigation so the page stays.
const recorder = `<script>
  window.__clicks = [];
  window.addEventListener('click', (e) => { window.__clicks.push(e.defaultPrevented); e.preventDefault(); });
  window.__click = (el, init) => el.dispatchEvent(new MouseEvent('click',
    Object.assign({ bubbles: true, cancelable: true, composed: true, button: 0 }, init)));
</script>`;

const links = `
  <a id="plain" href="https://example.com/a">plain</a>
  <a id="blank" href="https://example.com/b" target="_blank"><span id="inner">blank</span></a>
  <a id="blank-http" href="http://example.com/c" target="_blank">blank http</a>
  <a id="mail" href="mailto:someone@example.com">mail</a>
  <a id="tel" href="tel:+15550100">tel</a>
  <a id="ftp" href="ftp://example.com/f" target="_blank">ftp</a>
  <a id="file" href="file:///etc/hosts">file</a>
  <a id="relative" href="/next?x=1#h" target="_blank">relative</a>
  <a id="self" href="https://example.com/s" target="_self">self</a>
  <a id="nohref" target="_blank">no href</a>
  <a id="empty-target" href="https://example.com/e" target="">empty target</a>
  <a id="prevented" href="https://example.com/p" target="_blank">prevented</a>
  <svg><a id="svg" href="https://example.com/svg" target="_blank"><text id="svgtext" y="10">svg</text></a></svg>
  <div id="open-host"></div><div id="closed-host"></div>
  <script>
    document.getElementById('prevented').addEventListener('click', (e) => e.preventDefault());
    for (const mode of ['open', 'closed']) {
      const root = document.getElementById(mode + '-host').attachShadow({ mode });
      root.innerHTML = '<a href="https://example.com/' + mode + '" target="_blank"><b>' + mode + ' shadow</b></a>';
      window['__' + mode] = root.querySelector('b');
    }
  </script>`;

async function clickAll(page, cases) {
  const out = [];
  for (const [what, init] of cases) {
    const before = (await sent(page)).length;
    const prevented = await page.evaluate(([w, i]) => {
      const el = w.startsWith('__') ? window[w] : document.getElementById(w);
      window.__click(el, i);
      return window.__clicks[window.__clicks.length - 1];
    }, [what, init || {}]);
    const now = await sent(page);
    out.push({ what, init, prevented, opened: now.slice(before).map((m) => m.payload.url) });
  }
  return out;
}

function check(results, expected) {
  for (const r of results) {
    const key = `${r.what} ${JSON.stringify(r.init || {})}`;
    const want = expected[key] !== undefined ? expected[key] : expected[r.what];
    if (want !== null && typeof want === 'object') {
      assert.deepEqual([r.prevented, r.opened], [want.prevented, want.opened], key);
    } else if (want === null) {
      assert.deepEqual([r.prevented, r.opened], [false, []], `${key} should go on untouched`);
    } else {
      assert.deepEqual([r.prevented, r.opened], [true, [want]], `${key} should open ${want}`);
    }
  }
}

test('target _blank and Ctrl/Shift clicks on web, mail and phone links are handed out; the rest go on', async () => {
  const page = await openPage(env.browser, env.server.page(recorder + links));
  const results = await clickAll(page, [
    ['plain'], ['plain', { ctrlKey: true }], ['plain', { shiftKey: true }],
    ['blank'], ['inner'], ['blank-http'],
    ['mail'], ['mail', { ctrlKey: true }], ['tel', { shiftKey: true }],
    ['ftp'], ['file', { ctrlKey: true }], ['relative'], ['self'], ['self', { ctrlKey: true }],
    ['nohref'], ['empty-target'], ['prevented'],
    ['blank', { altKey: true }], ['blank', { metaKey: true }], ['blank', { button: 1 }], ['blank', { button: 2 }],
    ['plain', { ctrlKey: true, altKey: true }],
    ['svg'], ['svgtext'],
    ['__open'], ['__closed'],
  ]);
  const origin = env.server.origin;
  check(results, {
    plain: null,
    'plain {"ctrlKey":true}': 'https://example.com/a',
    'plain {"shiftKey":true}': 'https://example.com/a',
    blank: 'https://example.com/b',
    inner: 'https://example.com/b',
    'blank-http': 'http://example.com/c',
    mail: null,
    'mail {"ctrlKey":true}': 'mailto:someone@example.com',
    tel: 'tel:+15550100',
    ftp: null,
    file: null,
    relative: `${origin}/next?x=1#h`,
    self: null,
    'self {"ctrlKey":true}': 'https://example.com/s',
    nohref: null,
    'empty-target': null,
    prevented: { prevented: true, opened: [] },  // by its own listener, before ours
    'blank {"altKey":true}': null,
    'blank {"metaKey":true}': null,
    'blank {"button":1}': null,
    'blank {"button":2}': null,
    'plain {"ctrlKey":true,"altKey":true}': null,
    svg: 'https://example.com/svg',
    svgtext: 'https://example.com/svg',
    __open: 'https://example.com/open',
    __closed: null,
  });
  assert.deepEqual(page.__errors, []);
  await page.close();
});

test('a base element with a target makes target-less links open outside, but not an empty target', async () => {
  const html = `<head><base target="_blank"></head>${recorder}
    <a id="bare" href="https://example.com/bare">bare</a>
    <a id="empty" href="https://example.com/empty" target="">empty</a>
    <a id="own" href="https://example.com/own" target="frame1">own</a>`;
  const page = await openPage(env.browser, env.server.page(html));
  check(await clickAll(page, [['bare'], ['empty'], ['own']]), {
    bare: 'https://example.com/bare', empty: null, own: null,
  });
  await page.close();

  const other = await openPage(env.browser, env.server.page(`<head><base target="_top"><base target="_blank"></head>${recorder}
    <a id="bare" href="https://example.com/bare">bare</a>`));
  check(await clickAll(other, [['bare']]), { bare: null });  // the first base with a target decides
  await other.close();
});

test('a real mouse click on a _blank link opens no window and is handed out once', async () => {
  const page = await openPage(env.browser, env.server.page(recorder + links));
  const pages = env.browser.context.pages().length;
  await page.click('#blank');
  await page.click('#plain', { modifiers: ['Shift'] });
  await page.waitForTimeout(100);
  assert.equal(env.browser.context.pages().length, pages);
  assert.deepEqual(await sent(page), [
    { cmd: 'plugin:opener|open_url', payload: { url: 'https://example.com/b' } },
    { cmd: 'plugin:opener|open_url', payload: { url: 'https://example.com/a' } },
  ]);
  await page.close();
});
