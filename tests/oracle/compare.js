// Runs the URL and URL Pattern corpora through the native driver and through
// the reference implementations, and fails on any difference.
//   node compare.js DRIVER
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { URL } = require('whatwg-url');
const { URLPattern } = require('urlpattern-polyfill');

const driver = process.argv[2];
if (!driver) {
  console.error('usage: node compare.js DRIVER');
  process.exit(2);
}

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

const run = spawnSync(driver, [], {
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
const describe = (v) => JSON.stringify(v);
for (let i = 0; i < requests.length; i++) {
  const want = expected[i];
  const got = answers[i];
  const isPattern = 'pattern' in requests[i];
  const before = differences.length;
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
console.log(`URL corpus: ${urlCount} inputs; pattern corpus: ${patternCount} patterns, ${testCount} test() calls`);
console.log(`${requests.length - failing.size} passed, ${failing.size} failed`);
process.exit(differences.length === 0 ? 0 : 1);
