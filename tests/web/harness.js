// Shared set-up: a loopback HTTP server for test pages, Debian's Chromium
// driven by playwright-core, and our page scripts injected in the app's order
// in front of a fake of the web view's message port.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const top = path.resolve(__dirname, '..', '..');
const read = (rel) => fs.readFileSync(path.join(top, rel), 'utf8');

// In the order the Shell registers them (the shim as the notification service
// registers it on Windows).
function scripts() {
  return {
    ipc: read('shell/js/ipc.js'),
    invoke: read('shell/js/invoke.js'),
    core: read('shell/js/core.js'),
    autostart: read('src/services/js/autostart.js'),
    notification: read('src/services/js/notification.js'),
    opener: read('src/services/js/opener.js'),
    windowState: read('src/services/js/window-state.js'),
    shim: read('src/services/js/notification-shim.js').split('__TEMPLATE_windows__').join('true'),
    links: read('src/services/js/link-interception.js'),
    badge: read('src/services/js/badge.js'),
  };
}
const ORDER = ['ipc', 'invoke', 'core', 'autostart', 'notification', 'opener', 'windowState', 'shim', 'links', 'badge'];

// Stands in for WebView2's window.chrome.webview (port 'webview') or WebKit's
// message handler behind the Shell's own script (top-world.js, in the same
// world here; 'webkit-late' runs it after the page scripts, as WebKit may):
// records each message and answers it the way the native bridge would, after
// a turn of the event loop. window.__answer(message) -> {ok, value} |
// undefined (no answer) decides.
function fakeWebView(port) {
  return `(() => {
    const sent = [];
    Object.defineProperty(window, '__sent', { value: sent });
    window.__answer = (m) => {
      switch (m.cmd) {
        case 'plugin:notification|request_permission': return { ok: true, value: 'granted' };
        case 'plugin:notification|is_permission_granted': return { ok: true, value: true };
        case 'plugin:notification|notify':
        case 'plugin:notification|register_listener':
        case 'plugin:notification|remove_listener':
        case 'plugin:notification|focus':
        case 'plugin:notification|close':
        case 'plugin:badge|set':
        case 'plugin:badge|clear':
        case 'plugin:opener|open_url': return { ok: true, value: null };
        default: return { ok: false, value: 'Command ' + m.cmd + ' not allowed by ACL' };
      }
    };
    const post = (text) => {
      const m = JSON.parse(text);
      sent.push(m);
      const a = window.__answer(m);
      if (a) setTimeout(() => window.__TAVOLIN_INTERNALS__.receive(a.ok ? m.callback : m.error, a.value), 0);
    };
    ${port === 'webview'
      ? 'window.chrome = window.chrome || {}; window.chrome.webview = { postMessage: post };'
      : `const relayed = [];
         Object.defineProperty(window, '__relayed', { value: relayed });
         window.webkit = { messageHandlers: { ipc: { postMessage: (m) => {
           relayed.push(m);
           if (m[0] === 'ipc') post(m[2]);
         } } } };`}
  })();`;
}

class Server {
  constructor() {
    this.pages = new Map();
    this.server = http.createServer((req, res) => {
      const body = this.pages.get(req.url.split('?')[0]);
      if (body === undefined) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('not found');
        return;
      }
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(body);
    });
  }
  start() {
    return new Promise((resolve) => this.server.listen(0, '127.0.0.1', () => {
      this.origin = `http://127.0.0.1:${this.server.address().port}`;
      resolve(this);
    }));
  }
  // Serves html at a fresh path and returns its address.
  page(html) {
    const p = `/p${this.pages.size}.html`;
    this.pages.set(p, html);
    return this.origin + p;
  }
  stop() {
    return new Promise((resolve) => this.server.close(resolve));
  }
}

async function launch() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavolin-web-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 60000,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  // Nothing leaves the machine: every request off the loopback server fails.
  await context.route((url) => !url.href.startsWith('http://127.0.0.1:'), (route) => route.abort());
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// A new page with the fake port and the scripts named in which (default: all,
// in order); extra maps a script name to text appended to that same script.
async function openPage(browser, url, { which = ORDER, port = 'webview', extra = {} } = {}) {
  const page = await browser.context.newPage();
  const all = scripts();
  const topWorld = read('shell/js/top-world.js');
  await page.addInitScript({ content: fakeWebView(port) });
  if (port === 'webkit') await page.addInitScript({ content: topWorld });
  for (const name of which) await page.addInitScript({ content: all[name] + (extra[name] || '') });
  if (port === 'webkit-late') await page.addInitScript({ content: topWorld });
  page.__errors = [];
  page.on('pageerror', (e) => page.__errors.push(e.message));
  await page.goto(url);
  return page;
}

// Registers the file's before/after hooks: one server and one browser for
// all its tests. The returned object fills in once the hooks have run.
function useBrowser() {
  const { before, after } = require('node:test');
  const env = {};
  before(async () => {
    env.server = await new Server().start();
    env.browser = await launch();
  });
  after(async () => {
    await env.browser.close();
    await env.server.stop();
  });
  return env;
}

const sent = (page) => page.evaluate(() => window.__sent.map((m) => ({ cmd: m.cmd, payload: m.payload })));

module.exports = { useBrowser, openPage, sent, ORDER };
