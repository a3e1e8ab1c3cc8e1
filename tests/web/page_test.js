// The page (build/web/index.html) in headless Chromium, driven by
// playwright-core: opened from disk and from a local server on 127.0.0.1,
// it runs a program; its controls, the History slider, breakpoints and
// watches move the run as the native debugger's commands do, checked
// against piped sessions of tarvo --debug; it stops an endless run, shows a
// run-time error on its line, keeps the program over a reload, asks for
// nothing but itself, and says what it needs where WebAssembly is off.
//
//   node --test tests/web/page_test.js
//
// WEB_DIR is the web build's folder (build/web), TARVO the native tarvo
// (build/bin/tarvo). Exits 77 (skipped) while the page is not built or
// playwright-core or chromium is missing.
'use strict';
const assert = require('node:assert');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {test, before, after} = require('node:test');

const WEB_DIR = path.resolve(process.env.WEB_DIR || 'build/web');
const PAGE = path.join(WEB_DIR, 'index.html');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const TARVO = path.resolve(process.env.TARVO || 'build/bin/tarvo');
const SUM = fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'sum.s'), 'utf8');

let playwright;
try {
  playwright = require('playwright-core');
} catch (e) {
  playwright = null;
}
if (!fs.existsSync(PAGE) || playwright === null || !fs.existsSync(CHROMIUM) ||
    !fs.existsSync(TARVO)) {
  console.log(`skipped: needs ${PAGE} (cmake --build build --target web), ${TARVO}, ` +
              `playwright-core and ${CHROMIUM} (sh scripts/install-deps.sh --dev)`);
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

// Once the page has taken the answers to all it sent, it is no longer busy
// and Run is enabled again: a click disables it at once.
async function idle(page) {
  await page.waitForFunction(() => !document.getElementById('run').disabled &&
                             document.getElementById('app').getAttribute('aria-busy') !== 'true',
                             null, {timeout: 20000});
}

async function run(page) {
  await page.click('#run');
  await idle(page);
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

// A loop that pushes and pops, writes floats, and emits on every turn;
// then it stores a float.
const LOOP = `init @0
ld r1 #0
ld r2 #3
ld f1 #0.5
push r2
add r1 r1 r2
add f1 f1 #1.25
pop r3
emit r1
emit f1
sub r2 r2 #1
ifnz r2 @12
st f1 @4000
return
`;

function programFile(program) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-page-')), 'program.s');
  fs.writeFileSync(file, program);
  return file;
}

// The native debugger's answers for the same commands: a piped session of
// tarvo --debug --check, each group of commands followed by where, info
// registers and bt, which give the step, the line about to run, the
// registers ("*" marks those changed since the stop before) and the frames.
function native(program, groups) {
  const input = groups.map((g) => `${g}\nwhere\ninfo registers\nbt\n`).join('');
  const r = spawnSync(TARVO, ['--debug', '--check', '-s', '1', programFile(program)],
                      {input, encoding: 'utf8'});
  const answers = [];
  const stop = /At @\d+ in replication \d+, after (\d+) instructions?:\n(\d+): .*\n((?:[ *]\w+ = .*\n)+)((?:#\d+ .*\n)*)/g;
  for (const m of r.stderr.matchAll(stop)) {
    const registers = {};
    const changed = [];
    for (const [, mark, name, value] of m[3].matchAll(/([ *])(\w+) = (\S+)/g)) {
      registers[name] = value;
      if (mark === '*') changed.push(name);
    }
    const frames = m[4].split('\n').filter(Boolean).map((f) => f.replace(/\s+/g, ' '));
    answers.push({steps: Number(m[1]), line: Number(m[2]), registers, changed, frames});
  }
  assert.strictEqual(answers.length, groups.length, r.stderr);
  return {answers, stderr: r.stderr};
}

// What a plain native run writes in its first `steps` instructions.
function nativeOutput(program, steps) {
  const r = spawnSync(TARVO, ['-s', '1', '--max-steps', String(steps), programFile(program)],
                      {encoding: 'utf8'});
  return r.stdout;
}

// The page's answers: the step, the marked line, the registers as the
// Registers pane shows them and those it highlights, the Output pane.
function shown(page) {
  return page.evaluate(() => {
    const registers = {};
    const written = [];
    for (const td of document.querySelectorAll('#registers td[data-register]')) {
      registers[td.dataset.register] = td.firstChild.textContent;
      if (td.classList.contains('changed')) written.push(td.dataset.register);
    }
    const rows = [...document.querySelectorAll('#backdrop > div')];
    const position = /^step (\d+) of/.exec(document.getElementById('position').textContent);
    return {steps: position && Number(position[1]),
            line: rows.findIndex((r) => r.classList.contains('current')) + 1,
            registers, written, output: document.getElementById('output').textContent,
            status: document.getElementById('status').textContent,
            frames: [...document.querySelectorAll('#calls li')].map((f) => f.textContent)};
  });
}

async function slide(page, step) {
  await page.$eval('#history', (h, v) => {
    h.value = String(v);
    h.dispatchEvent(new Event('input', {bubbles: true}));
  }, step);
  await idle(page);
}

async function clickLine(page, line) {
  await page.click(`#gutter button[aria-label="Breakpoint at line ${line}"]`);
  await idle(page);
}

async function debugPage(url, program = LOOP) {
  const opened = await open(url);
  await setProgram(opened.page, program);
  await opened.page.fill('#seed', '1');
  return opened;
}

// Each step of a scenario is what the page does and the native commands
// that do the same; after each, the page's step, marked line and registers
// are the native debugger's, and its Output pane holds what a run writes in
// as many instructions (the line it is in still open).
async function scenario(page, steps, program = LOOP) {
  const seen = [];
  for (const [what, act] of steps) {
    await act(page);
    seen.push([what, await shown(page)]);
  }
  const {answers} = native(program, seen.map(([, s], i) => steps[i][2](s, seen[i - 1] && seen[i - 1][1])));
  seen.forEach(([what, s], i) => {
    const n = answers[i];
    assert.deepStrictEqual({steps: s.steps, line: s.line, registers: s.registers, frames: s.frames},
                           {steps: n.steps, line: n.line, registers: n.registers, frames: n.frames},
                           what);
    const written = nativeOutput(program, s.steps);
    assert.ok(written === s.output || written === s.output + '\n',
              `${what}: Output ${JSON.stringify(s.output)}, native ${JSON.stringify(written)}`);
  });
  return seen.map(([, s]) => s);
}

for (const [where, url] of Object.entries(ORIGINS)) {
  test(`opened ${where}, a breakpoint, Run, Continue, Step, Back and the History slider move ` +
       'the run as the native debugger does', async () => {
    const {page, context} = await debugPage(url());
    const seen = await scenario(page, [
      ['break 8, run', async (p) => { await clickLine(p, 8); await run(p); }, () => 'break 8\nrun'],
      ['continue', (p) => p.click('#continue').then(() => idle(p)), () => 'continue'],
      ['step', (p) => p.click('#step').then(() => idle(p)), () => 'step'],
      ['back', (p) => p.click('#back').then(() => idle(p)), () => 'back'],
      // The slider goes back over the breakpoint's line without stopping...
      ['slider to step 2', (p) => slide(p, 2), (s, before) => `back ${before.steps - 2}`],
      // ...and forwards over it to the furthest step run.
      ['slider to the end', (p) => slide(p, 15), () => 'delete\nstep 13'],
      // Reset: the run at its start, as run shows it on a breakpoint there.
      ['reset', (p) => p.click('#reset').then(() => idle(p)), () => 'break 2\nrun'],
    ]);
    assert.strictEqual(await page.getAttribute('#gutter button[aria-label="Breakpoint at line 8"]',
                                               'aria-pressed'), 'true');
    assert.match(seen[0].status, /^Breakpoint 1 at line 8, after 6 steps\.$/);
    assert.match(seen[4].status, /^At step 2 of 15: line 4 is next\.$/);
    assert.match(seen[6].status, /^At the start of the run: line 2 is next\.$/);
    // The step's writes are highlighted: every register that the native
    // debugger sees changed by it.
    const {answers} = native(LOOP, ['break 8\nrun\ncontinue\nstep']);
    for (const name of answers[0].changed) assert.ok(seen[2].written.includes(name), name);
    assert.deepStrictEqual(seen[2].written.sort(), ['pc', 'r3', 'sp']);
    await context.close();
  });
}

test('going back over a breakpoint lands on the step asked for, and Continue stops at the next ' +
     'hit after it', async () => {
  const {page, context} = await debugPage(ORIGINS['from disk']());
  const seen = await scenario(page, [
    ['break 6, run', async (p) => { await clickLine(p, 6); await run(p); }, () => 'break 6\nrun'],
    ['continue', (p) => p.click('#continue').then(() => idle(p)), () => 'continue'],
    ['back', (p) => p.click('#back').then(() => idle(p)), () => 'back'],
    // Back over both hits to step 1: the replay does not stop at them.
    ['slider to step 1', (p) => slide(p, 1), (s, before) => `back ${before.steps - 1}`],
    ['continue to the first hit', (p) => p.click('#continue').then(() => idle(p)), () => 'continue'],
    // Onto the second hit's step: Continue goes on from there to the third.
    ['slider to the second hit', (p) => slide(p, 12), () => 'step 8'],
    ['continue past it', (p) => p.click('#continue').then(() => idle(p)), () => 'continue'],
  ]);
  assert.deepStrictEqual(seen.map((s) => s.steps), [4, 12, 11, 1, 4, 12, 20]);
  assert.match(seen[6].status, /^Breakpoint 1 at line 6, after 20 steps\.$/);
  await context.close();
});

// A recursive factorial, its calls made as generated code makes them.
const FACT = fs.readFileSync(path.join(__dirname, '..', 'tarvo', 'bugs', 'fact.s'), 'utf8');

test('Next steps over a call, Finish runs to its return, and the Calls pane lists the frames ' +
     'as bt does', async () => {
  const {page, context} = await debugPage(ORIGINS['from disk'](), FACT);
  const click = (id) => async (p) => { await p.click(id); await idle(p); };
  const seen = await scenario(page, [
    ['break 6 and 10, run', async (p) => {
      await clickLine(p, 6);
      await clickLine(p, 10);
      await run(p);
    }, () => 'break 6\nbreak 10\nrun'],
    // A breakpoint on the first instruction of the call stops next.
    ['next into the call', click('#next'), () => 'next'],
    ['break 16, continue', async (p) => {
      await clickLine(p, 6);
      await clickLine(p, 10);
      await clickLine(p, 16);
      await click('#continue')(p);
    }, () => 'delete\nbreak 16\ncontinue'],
    ['next, no call', click('#next'), () => 'next'],
    // In the recursion, at the call that it makes.
    ['break 25, continue', async (p) => {
      await clickLine(p, 16);
      await clickLine(p, 25);
      await click('#continue')(p);
    }, () => 'delete\nbreak 25\ncontinue'],
    ['next over the call', async (p) => { await clickLine(p, 25); await click('#next')(p); },
     () => 'delete\nnext'],
    ['finish', click('#finish'), () => 'finish'],
    ['back into the call', click('#back'), () => 'back'],
  ], FACT);
  assert.deepStrictEqual(seen.map((s) => s.frames.length), [1, 2, 2, 2, 2, 2, 1, 2]);
  assert.match(seen[1].status, /^Breakpoint 2 at line 10, after 4 steps\.$/);
  assert.match(seen[5].status, /^Stepped over: line 26 is next, after \d+ steps\.$/);
  assert.strictEqual(seen[6].status,
                     'Run till exit from fact (called at line 6): line 7 is next, r1 = 120, f1 = 0.');
  assert.strictEqual(await page.textContent('#calls-note'), '');
  await context.close();
});

test('a watch stops the run where the native one does; a watch or an address that the debugger ' +
     'refuses shows its refusal', async () => {
  const {page, context} = await debugPage(ORIGINS['from disk']());
  await page.click('#reset');
  await idle(page);
  await page.fill('#watch', 'r3');
  await page.press('#watch', 'Enter');
  await idle(page);
  assert.strictEqual(await page.textContent('#watch-message'), 'Watch 1: r3 = 0');
  await page.click('#continue');
  await idle(page);
  const s = await shown(page);
  const {answers, stderr} = native(LOOP, ['watch r3\nrun', 'watch r99\nx @3']);
  assert.deepStrictEqual({steps: s.steps, line: s.line, registers: s.registers},
                         {steps: answers[0].steps, line: answers[0].line,
                          registers: answers[0].registers});
  assert.strictEqual(s.status, 'Watch 1: r3 changed from 0 to 3 by line 8; line 9 is next.');
  assert.match(await page.textContent('#watches'), /^r3 = 3 \(changed 1 ×\)/);
  const refusal = (command) => stderr.split('\n').find((l) => l.startsWith(`${command}: `));
  await page.fill('#watch', 'r99');
  await page.press('#watch', 'Enter');
  await idle(page);
  assert.strictEqual(await page.textContent('#watch-message'), refusal('watch'));
  await page.fill('#address', '@3');
  await page.press('#address', 'Enter');
  await idle(page);
  assert.strictEqual(await page.textContent('#memory-error'),
                     refusal('x').replace(/^x:/, 'Address:'));
  await context.close();
});

test('the Memory pane shows the words around sp, or from an address, marks what the last step ' +
     'read and wrote, and the Hexadecimal switch shows the bits', async () => {
  const {page, context} = await debugPage(ORIGINS['from disk']());
  await clickLine(page, 6);
  await run(page);  // after the push of r2
  const word = (address) => page.evaluate((a) => {
    const row = document.querySelector(`#memory tr[data-address="${a}"]`);
    return row && {value: row.querySelector('.value').textContent, kind: row.querySelector('.kind').textContent,
                   written: row.classList.contains('written'), pointer: row.querySelector('.pointer').textContent};
  }, address);
  const x = (commands) => /@\d+:\t(.*)/.exec(
    spawnSync(TARVO, ['--debug', '-s', '1', programFile(LOOP)],
              {input: commands, encoding: 'utf8'}).stderr)[1];
  assert.deepStrictEqual(await word('@8188'),
                         {value: x('break 6\nrun\nx @8188\n'), kind: 'word', written: true, pointer: 'sp →'});
  assert.deepStrictEqual(await word('@8184'), {value: '0', kind: '', written: false, pointer: ''});
  // Three steps on, the pop has read the word.
  for (let i = 0; i < 3; ++i) {
    await page.click('#step');
    await idle(page);
  }
  assert.strictEqual(await page.textContent('#memory tr[data-address="@8188"] .access'), 'read');
  assert.strictEqual(await page.textContent('#last-step'),
                     'Last step: line 8, pop r3; wrote r3, sp; read @8188.');
  await page.fill('#address', '@-12(sp)');
  await page.press('#address', 'Enter');
  await idle(page);
  assert.strictEqual(await page.textContent('#memory caption'), '@8180');
  assert.strictEqual((await word('@8188')).value, '3');
  assert.strictEqual((await word('@0')), null);
  // In hexadecimal, as p/x and x/x show them.
  await page.click('#hex');
  const registers = (await shown(page)).registers;
  const hex = spawnSync(TARVO, ['--debug', '-s', '1', programFile(LOOP)], {
    input: 'break 6\nrun\nstep 3\np/x r2\np/x f1\np/x sp\nx/x @8188\n', encoding: 'utf8'}).stderr;
  for (const name of ['r2', 'f1', 'sp'])
    assert.strictEqual(registers[name], new RegExp(`^${name} = (\\S+)$`, 'm').exec(hex)[1], name);
  assert.strictEqual((await word('@8188')).value, /^@8188:\t(\S+)$/m.exec(hex)[1]);
  // At the end, the float stored shows as x shows it.
  await page.click('#hex');
  await clickLine(page, 6);
  await page.click('#continue');
  await idle(page);
  await page.fill('#address', '@4000');
  await page.press('#address', 'Enter');
  await idle(page);
  assert.deepStrictEqual(await word('@4000'),
                         {value: x('run\nx @4000\n'), kind: 'float', written: false, pointer: ''});
  assert.deepStrictEqual(await word('@4004'), {value: '0', kind: '', written: false, pointer: ''});
  await context.close();
});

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
    document.querySelector(`#gutter > button:nth-child(${n})`).className,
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
    ['region', 'Program'], ['region', 'Options'], ['region', 'Controls'], ['region', 'Output'],
    ['region', 'Errors'], ['region', 'Registers'], ['region', 'Memory'], ['region', 'Calls'],
    ['region', 'Watches'], ['textbox', 'Program text'], ['button', 'Open'],
    ...['Run', 'Continue', 'Step', 'Next', 'Finish', 'Back', 'Reset', 'Stop'].map((b) => ['button', b]),
    ['slider', 'History'], ['switch', 'Hexadecimal'], ['textbox', 'Watch'], ['textbox', 'Address'],
    ['button', 'Breakpoint at line 1'], ['button', 'Breakpoint at line 8'],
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
