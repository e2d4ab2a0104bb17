// Runs the URL and URL Pattern corpora through the native driver and through
// the reference implementations, and fails on any difference.
//   node compare.js [--refusals-allowed] DRIVER [ARGUMENT...]
// With --refusals-allowed (a driver whose domain-to-ASCII is a fallback that
// vouches for less than the standard), the driver may refuse a URL that the
// reference takes, as long as the URL has an international or Punycode host;
// every other answer must still match, and the refusals are listed.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { URL } = require('whatwg-url');
const { URLPattern } = require('urlpattern-polyfill');

const args = process.argv.slice(2);
const refusalsAllowed = args[0] === '--refusals-allowed';
if (refusalsAllowed) args.shift();
const [driver, ...driverArgs] = args;
if (!driver) {
  console.error('usage: node compare.js [--refusals-allowed] DRIVER [ARGUMENT...]');
  process.exit(2);
}
// A host only the full mapping can take: not ASCII, or in Punycode.
const internationalHost = (input) => {
  const m = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@\/?#]*@)?([^\/?#]*)/i.exec(input.trim());
  return !!m && (/[^\x00-\x7f]|%[89a-f]/i.test(m[1]) || /(^|[.\u3002\uff0e\uff61])xn--/i.test(m[1]));
};

const load = (name) => JSON.parse(fs.readFileSync(path.join(__dirname, name), 'utf8'));
// Entries of the form {"comment": "..."} explain what is left out and why.
const urlCases = load('url-corpus.json').filter((c) => !(c && c.comment));
const patternCases = load('pattern-corpus.json').filter((c) => !c.comment);

const URL_FIELDS = ['href', 'protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
const PATTERN_FIELDS = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];

function expectUrl(input, base) {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    const out = {};
    for (const f of URL_FIELDS) out[f] = u[f];
    return out;
  } catch {
    return { failure: true };
  }
}

function expectPattern(c) {
  let p;
  try {
    p = c.base === undefined ? new URLPattern(c.pattern) : new URLPattern(c.pattern, c.base);
  } catch {
    return { failure: true };
  }
  const out = {};
  for (const f of PATTERN_FIELDS) out[f] = p[f];
  out.results = (c.urls || []).map((u) => {
    try {
      return p.test(u);
    } catch {
      return false;
    }
  });
  return out;
}

const requests = [];
const expected = [];
const labels = [];
for (const c of urlCases) {
  const [input, base] = typeof c === 'string' ? [c, undefined] : c;
  requests.push(base === undefined ? { input } : { input, base });
  expected.push(expectUrl(input, base));
  labels.push(base === undefined ? `URL ${JSON.stringify(input)}` : `URL ${JSON.stringify(input)} against ${JSON.stringify(base)}`);
}
for (const c of patternCases) {
  requests.push(c.base === undefined ? { pattern: c.pattern, urls: c.urls || [] } : { pattern: c.pattern, base: c.base, urls: c.urls || [] });
  expected.push(expectPattern(c));
  labels.push(`pattern ${JSON.stringify(c.pattern)}${c.base === undefined ? '' : ` against ${JSON.stringify(c.base)}`}`);
}

const run = spawnSync(driver, driverArgs, {
  input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n',
  encoding: 'utf8',
  maxBuffer: 64 * 1024 * 1024,
  timeout: 120000,
});
if (run.status !== 0) {
  console.error(`driver failed (status ${run.status}, signal ${run.signal}): ${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.split('\n').filter((l) => l.length > 0).map((l) => JSON.parse(l));
if (answers.length !== requests.length) {
  console.error(`driver answered ${answers.length} of ${requests.length} requests`);
  process.exit(1);
}

const differences = [];
const failing = new Set();
const refused = [];
const describe = (v) => JSON.stringify(v);
for (let i = 0; i < requests.length; i++) {
  const want = expected[i];
  const got = answers[i];
  const isPattern = 'pattern' in requests[i];
  const before = differences.length;
  if (refusalsAllowed && !isPattern && !want.failure && got.failure && internationalHost(requests[i].input)) {
    refused.push(labels[i]);
    continue;
  }
  if (!!want.failure !== !!got.failure) {
    differences.push(`${labels[i]}: reference ${want.failure ? 'fails' : 'succeeds'}, ours ${got.failure ? 'fails' : 'succeeds'}` +
      (want.failure ? ` (ours: ${describe(got)})` : ` (reference: ${describe(want)})`));
    failing.add(i);
    continue;
  }
  if (want.failure) continue;
  const fields = isPattern ? PATTERN_FIELDS : URL_FIELDS;
  for (const f of fields) {
    if (want[f] !== got[f]) differences.push(`${labels[i]}: ${f} reference ${describe(want[f])}, ours ${describe(got[f])}`);
  }
  if (isPattern) {
    const urls = requests[i].urls;
    urls.forEach((u, k) => {
      if (want.results[k] !== got.results[k])
        differences.push(`${labels[i]}: test(${describe(u)}) reference ${want.results[k]}, ours ${got.results[k]}`);
    });
  }
  if (differences.length > before) failing.add(i);
}

const urlCount = urlCases.length;
const patternCount = patternCases.length;
const testCount = patternCases.reduce((n, c) => n + (c.urls || []).length, 0);
for (const d of differences) console.log(`DIFF ${d}`);
for (const r of refused) console.log(`REFUSED ${r}`);
console.log(`URL corpus: ${urlCount} inputs; pattern corpus: ${patternCount} patterns, ${testCount} test() calls`);
if (refusalsAllowed) console.log(`${refused.length} URLs refused by the fallback where the reference maps the host`);
console.log(`${requests.length - failing.size} passed, ${failing.size} failed`);
process.exit(differences.length === 0 ? 0 : 1);
