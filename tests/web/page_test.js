// The page (build/web/index.html) in headless Chromium, driven by
// playwright-core: opened from disk and from a local server on 127.0.0.1,
// it runs a program, stops an endless one, shows a run-time error on its
// line, keeps the program over a reload, asks for nothing but itself, and
// says what it needs where WebAssembly is off.
//
//   node --test tests/web/page_test.js      (WEB_DIR: the web build's folder)
//
// Exits 77 (skipped) while the page is not built or playwright-core or
// chromium is missing.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {test, before, after} = require('node:test');

const WEB_DIR = path.resolve(process.env.WEB_DIR || 'build/web');
const PAGE = path.join(WEB_DIR, 'index.html');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SUM = fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'sum.s'), 'utf8');

let playwright;
try {
  playwright = require('playwright-core');
} catch (e) {
  playwright = null;
}
if (!fs.existsSync(PAGE) || playwright === null || !fs.existsSync(CHROMIUM)) {
  console.log(`skipped: needs ${PAGE} (cmake --build build --target web), playwright-core ` +
              `and ${CHROMIUM} (sh scripts/install-deps.sh --dev)`);
  process.exit(77);
}

const ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'];

let browser;
let server;
let served = [];  // the paths the server was asked for
let httpUrl;

before(async () => {
  browser = await playwright.chromium.launch({executablePath: CHROMIUM, args: ARGS});
  server = http.createServer((request, response) => {
    served.push(request.url);
    if (request.url === '/' || request.url === '/index.html') {
      response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
      response.end(fs.readFileSync(PAGE));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  httpUrl = `http://127.0.0.1:${server.address().port}/index.html`;
});

after(async () => {
  await browser.close();
  server.close();
});

// A fresh page at url, its requests listed; resolves once Run is enabled,
// with the time that took after the navigation began.
async function open(url, context) {
  context = context || await browser.newContext();
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => { throw e; });
  await page.addInitScript(() => {
    const watch = () => {
      const run = document.getElementById('run');
      if (!run) return requestAnimationFrame(watch);
      new MutationObserver(() => {
        if (!run.disabled && window.runEnabledAt === undefined) window.runEnabledAt = performance.now();
      }).observe(run, {attributes: true});
    };
    watch();
  });
  await page.goto(url);
  await page.waitForFunction(() => window.runEnabledAt !== undefined, null, {timeout: 10000});
  const enabledAfter = await page.evaluate(() => window.runEnabledAt);
  return {page, context, requests, enabledAfter};
}

async function setProgram(page, text) {
  await page.fill('#source', text);
}

async function run(page) {
  await page.click('#run');
  await page.waitForFunction(() => !document.getElementById('run').disabled, null, {timeout: 20000});
}

const ORIGINS = {
  'from disk': () => 'file://' + PAGE,
  'from a server on 127.0.0.1': () => httpUrl,
};

for (const [where, url] of Object.entries(ORIGINS)) {
  test(`opened ${where}, Open and Run give OUTPUT 55, with no request but the page`, async () => {
    served = [];
    const {page, context, requests, enabledAfter} = await open(url());
    console.log(`# ${where}: Run enabled ${enabledAfter.toFixed(0)} ms after the navigation began`);
    if (where === 'from disk') assert.ok(enabledAfter < 1000, `Run enabled after ${enabledAfter} ms`);
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-page-')), 'sum.s');
    fs.writeFileSync(file, SUM);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open')]);
    await chooser.setFiles(file);
    await page.waitForFunction((text) => document.getElementById('source').value === text, SUM);
    assert.strictEqual(await page.textContent('#file-name'), 'sum.s');
    await run(page);
    assert.strictEqual(await page.textContent('#output'), 'OUTPUT 55\n');
    assert.match(await page.textContent('#status'),
                 /^Ended by return, status 0, after 34 steps \(replications: 1\)\.$/);
    // Nothing but the page itself: the worker comes from a blob of the page's
    // own text, which is no request that leaves the page.
    const elsewhere = requests.filter((r) => r !== url() && !r.startsWith('blob:'));
    assert.deepStrictEqual(elsewhere, []);
    if (where !== 'from disk') assert.deepStrictEqual(served, ['/index.html']);
    await context.close();
  });
}

// The status changes after every slice: the gaps between its changes are
// the slices, with the messages between worker and page. The loop writes an
// OUTPUT line at every turn, which the page must take in without freezing.
test('an endless loop runs in slices of at most 50 ms, the page stays responsive, and Stop ' +
     'ends the loop within 200 ms', async () => {
  const {page, context} = await open(ORIGINS['from disk']());
  await setProgram(page, 'init @0\nld r1 #1\nemit r1\nadd r1 r1 #1\njump @4\n');
  await page.click('#run');
  await page.waitForFunction(() => /^Running: [1-9]/.test(document.getElementById('status').textContent));
  const [gaps, frozen] = await page.evaluate(() => new Promise((resolve) => {
    const times = [];
    const observer = new MutationObserver(() => times.push(performance.now()));
    observer.observe(document.getElementById('status'), {childList: true, characterData: true,
                                                          subtree: true});
    let last = performance.now();
    let longest = 0;
    const ticks = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }, 10);
    setTimeout(() => {
      observer.disconnect();
      clearInterval(ticks);
      resolve([times.slice(1).map((t, i) => t - times[i]), longest]);
    }, 1000);
  }));
  console.log(`# the page's longest pause while the loop ran: ${frozen.toFixed(0)} ms`);
  assert.ok(frozen <= 100, `the page paused for ${frozen} ms`);
  // The last line may still be open: a slice can end between an emit and
  // the instruction that ends its line.
  assert.match(await page.textContent('#output'), /\nOUTPUT [0-9]+\n?$/);
  // A busy machine may hold up a message now and then: nine in ten gaps
  // stay within a slice's 50 ms.
  const sorted = [...gaps].sort((a, b) => a - b);
  const ninth = sorted[Math.floor(sorted.length * 0.9)];
  console.log(`# ${gaps.length} slices in 1 s, 9 in 10 within ${ninth.toFixed(1)} ms, ` +
              `the longest ${sorted[sorted.length - 1].toFixed(1)} ms`);
  assert.ok(gaps.length >= 10 && ninth <= 50, `slices ${gaps.map((g) => g.toFixed(1))}`);
  const took = await page.evaluate(() => new Promise((resolve) => {
    const run = document.getElementById('run');
    const begin = performance.now();
    new MutationObserver(() => { if (!run.disabled) resolve(performance.now() - begin); })
      .observe(run, {attributes: true});
    document.getElementById('stop').click();
  }));
  console.log(`# Stop took ${took.toFixed(0)} ms`);
  assert.ok(took <= 200, `Stop took ${took} ms`);
  assert.match(await page.textContent('#status'), /^Stopped before line [345], after [0-9]+ steps/);
  await context.close();
});

test('a run-time error shows its message and marks its line; a warning stands beside its line',
     async () => {
  const {page, context} = await open(ORIGINS['from disk']());
  await setProgram(page, 'init @0\nadd r5 r5 #1\nld r2 #0\ndiv r3 r5 r2\nreturn\n');
  await run(page);
  assert.match(await page.textContent('#error'),
               /^emulation time error: line 4 opcode \d+\nsum\.s:4:integer division by zero/);
  assert.match(await page.textContent('#status'), /^Ended by runtime error, status 2/);
  assert.strictEqual(await page.textContent('#backdrop > div:nth-child(4) .note'),
                     'integer division by zero');
  const kind = (line) => page.evaluate((n) => [
    document.querySelector(`#gutter > div:nth-child(${n})`).className,
    document.querySelector(`#backdrop > div:nth-child(${n})`).className,
  ], line);
  assert.deepStrictEqual(await kind(4), ['failed', 'failed']);
  assert.deepStrictEqual(await kind(2), ['warned', 'warned']);
  assert.deepStrictEqual(await kind(3), ['', '']);
  assert.match(await page.textContent('#backdrop > div:nth-child(2) .note'),
               /r5 is read before it is written/);
  assert.strictEqual(await page.textContent('#warnings'),
                     'sum.s:2: warning: r5 is read before it is written');
  await context.close();
});

test('every control and pane has its name', async () => {
  const {page, context} = await open(ORIGINS['from disk']());
  const named = [
    ['region', 'Program'], ['region', 'Options'], ['region', 'Output'], ['region', 'Errors'],
    ['textbox', 'Program text'], ['button', 'Open'], ['button', 'Run'], ['button', 'Stop'],
    ['combobox', 'Architecture'], ['textbox', 'Seed'], ['textbox', 'Replications'],
    ['textbox', 'Precision'], ['textbox', 'Max steps'],
  ];
  for (const [role, name] of named)
    assert.strictEqual(await page.getByRole(role, {name, exact: true}).count(), 1, `${role} ${name}`);
  await context.close();
});

test('a reload keeps the program and the options', async () => {
  const {page, context} = await open(ORIGINS['from disk']());
  const program = 'init @0\nld r1 #7\nemit r1\nreturn\n';
  await setProgram(page, program);
  await page.fill('#seed', '4294967296');
  await page.dispatchEvent('#seed', 'change');
  await page.reload();
  await page.waitForFunction(() => !document.getElementById('run').disabled);
  assert.strictEqual(await page.inputValue('#source'), program);
  assert.strictEqual(await page.inputValue('#seed'), '4294967296');
  await context.close();
});

// V8 takes WebAssembly away for --noexpose_wasm only after --jitless (no
// compiler, hence no WebAssembly) in Chromium 156; the flags say both.
test('without WebAssembly the page says what it needs', async () => {
  const plain = await playwright.chromium.launch({
    executablePath: CHROMIUM, args: [...ARGS, '--js-flags=--jitless --noexpose_wasm']});
  try {
    const page = await plain.newPage();
    await page.goto('file://' + PAGE);
    assert.strictEqual(await page.evaluate(() => typeof WebAssembly), 'undefined');
    assert.ok(await page.isVisible('#no-wasm'));
    assert.strictEqual(await page.textContent('#no-wasm'),
                       'This page needs a browser that runs WebAssembly.');
    assert.ok(!(await page.isVisible('#app')));
  } finally {
    await plain.close();
  }
});

test('the page is one file of at most 1.5 MB', () => {
  const size = fs.statSync(PAGE).size;
  console.log(`# index.html: ${size} bytes`);
  assert.ok(size <= 1.5 * 1024 * 1024, `${size} bytes`);
});
