// The page's engine against native tarvo: the bench's integer loop made
// 300 M instructions long, run by the page's Run button (in its worker, with
// --check on, through the debugger's run control, as the page always runs)
// in headless Chromium, beside native `tarvo --debug --check` given `run`
// and a plain native run, taken in turn ROUNDS times (5); prints the median
// of each and the ratios, and the time of the History slider's moves over
// the history of that run (the last 10 M instructions).
//
//   node bench/web_page.js [BUILD]     (BUILD: the build folder, build/)
//
// Needs the web build (cmake --build build --target web), playwright-core
// in tests/web/node_modules and chromium (sh scripts/install-deps.sh --dev).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawnSync} = require('node:child_process');

const ROOT = path.resolve(__dirname, '..');
const BUILD = path.resolve(process.argv[2] || path.join(ROOT, 'build'));
const TARVO = path.join(BUILD, 'bin', 'tarvo');
const PAGE = path.join(BUILD, 'web', 'index.html');
const ROUNDS = Number(process.env.ROUNDS || 5);
const {chromium} = require(path.join(ROOT, 'tests', 'web', 'node_modules', 'playwright-core'));

// int.tarvo turns 25 M times, five instructions a turn; 60 M turns make 300 M.
const program = fs.readFileSync(path.join(ROOT, 'bench', 'programs', 'int.tarvo'), 'utf8')
  .replace('mul r1 r1 #2500', 'mul r1 r1 #6000');
const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-bench-')), 'int300.s');
fs.writeFileSync(file, program);

function native(args, input) {
  const begin = process.hrtime.bigint();
  const r = spawnSync(TARVO, [...args, file], {input, encoding: 'utf8'});
  const ms = Number(process.hrtime.bigint() - begin) / 1e6;
  if (r.status !== 0) throw new Error(`tarvo ${args.join(' ')}: ${r.stderr}`);
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
  const page = await browser.newPage();
  await page.goto('file://' + PAGE);
  await page.waitForFunction(() => !document.getElementById('run').disabled);
  await page.fill('#source', program);
  await page.fill('#seed', '1');
  // The page's time: from the click to the status that says the run ended.
  const pageRun = () => page.evaluate(() => new Promise((resolve) => {
    const status = document.getElementById('status');
    const begin = performance.now();
    const watch = new MutationObserver(() => {
      if (/^Ended by return/.test(status.textContent)) {
        watch.disconnect();
        resolve(performance.now() - begin);
      }
    });
    watch.observe(status, {childList: true, characterData: true, subtree: true});
    document.getElementById('run').click();
  }));
  const times = {page: [], debug: [], plain: []};
  await pageRun();  // once to warm up
  for (let i = 0; i < ROUNDS; ++i) {
    times.page.push(await pageRun());
    times.debug.push(native(['--debug', '--check'], 'run\n'));
    times.plain.push(native([], ''));
  }
  // The History slider after the run: to the earliest step that the history
  // keeps and back to the end, and Back from there, each from the input to
  // the state that ends the move.
  const moved = (act) => page.evaluate((what) => new Promise((resolve) => {
    const app = document.getElementById('app');
    const begin = performance.now();
    const watch = new MutationObserver(() => {
      if (app.getAttribute('aria-busy') === 'false' &&
          !document.getElementById('run').disabled) {
        watch.disconnect();
        resolve(performance.now() - begin);
      }
    });
    watch.observe(app, {attributes: true, subtree: true, attributeFilter: ['aria-busy', 'disabled']});
    const history = document.getElementById('history');
    if (what === 'back') {
      document.getElementById('back').click();
    } else {
      history.value = what === 'low' ? history.min : history.max;
      history.dispatchEvent(new Event('input'));
    }
  }), act);
  const moves = {low: [], high: [], back: []};
  for (let i = 0; i < ROUNDS; ++i)
    for (const what of ['low', 'high', 'back']) moves[what].push(await moved(what));
  await browser.close();
  const m = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
  const row = (name, ms) => console.log(`${name.padEnd(44)} ${ms.toFixed(0).padStart(6)} ms`);
  row('the page, Run (--check, in its worker)', m.page);
  row('native tarvo --debug --check, run', m.debug);
  row('native tarvo', m.plain);
  console.log(`the page / tarvo --debug --check: ${(m.page / m.debug).toFixed(2)} (budget 2)`);
  console.log(`the page / tarvo: ${(m.page / m.plain).toFixed(2)}`);
  row('History slider to the earliest step kept', median(moves.low));
  row('History slider to the end (10 M forwards)', median(moves.high));
  row('Back from there', median(moves.back));
  for (const [k, v] of Object.entries(times)) console.log(`# ${k}: ${v.map((t) => t.toFixed(0)).join(' ')}`);
})();
