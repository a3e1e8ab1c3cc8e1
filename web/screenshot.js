// Writes examples/web-page.png, the README's picture of the page: a
// program with a loop over the stack, stopped at a breakpoint and stepped,
// with a watch, in headless Chromium.
//
//   node web/screenshot.js [BUILD]     (BUILD: the build folder, build/)
//
// Needs the web build (cmake --build build --target web), playwright-core
// in tests/web/node_modules and chromium (sh scripts/install-deps.sh --dev).
'use strict';
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
const BUILD = path.resolve(process.argv[2] || path.join(ROOT, 'build'));
const {chromium} = require(path.join(ROOT, 'tests', 'web', 'node_modules', 'playwright-core'));

const PROGRAM = `init @0
ld r1 #5
ld r2 #0
ld f1 #0.0
mul r3 r1 r1
push r3
add r2 r2 r3
add f1 f1 #0.5
emit r1
emit r3
sub r1 r1 #1
ifnz r1 @12
emit r2
emit f1
return
`;

(async () => {
  const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
  const page = await browser.newPage({viewport: {width: 1480, height: 900}});
  const idle = () => page.waitForFunction(() => !document.getElementById('run').disabled &&
    document.getElementById('app').getAttribute('aria-busy') !== 'true');
  await page.goto('file://' + path.join(BUILD, 'web', 'index.html'));
  await idle();
  await page.fill('#source', PROGRAM);
  await page.fill('#seed', '1');
  await page.click('#gutter button[aria-label="Breakpoint at line 9"]');
  await page.fill('#watch', 'r2');
  await page.press('#watch', 'Enter');
  await idle();
  await page.click('#run');
  await idle();
  await page.click('#continue');
  await idle();
  await page.click('#continue');
  await idle();
  await page.click('#step');
  await idle();
  await page.click('#step');
  await idle();
  const file = path.join(ROOT, 'examples', 'web-page.png');
  await page.screenshot({path: file});
  await browser.close();
  console.log(`wrote ${file}`);
})();
