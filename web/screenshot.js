// Writes examples/web-page.png, the README's picture of the page: a
// recursive sum of squares, its calls made as generated code makes them,
// stopped at a breakpoint in the recursion and stepped, with a watch on
// the frame's argument, in headless Chromium.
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

const PROGRAM = `function main/_//
init @0
mv fp sp
ld r1 #4
ld ra #16
jump @24
emit r1
return
function sumsq/i//i
push ra
push fp
mv fp sp
push r1
ifz r1 @76
ld r1 @-4(fp)
sub r1 r1 #1
ld ra #60
jump @24
ld r2 @-4(fp)
mul r2 r2 r2
add r1 r1 r2
emit r2
label @76 _return
mv sp fp
pop fp
pop ra
jump @ra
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
  await page.click('#gutter button[aria-label="Breakpoint at line 22"]');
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
  await page.fill('#watch', '@-4(fp)');
  await page.press('#watch', 'Enter');
  await idle();
  const file = path.join(ROOT, 'examples', 'web-page.png');
  await page.screenshot({path: file});
  await browser.close();
  console.log(`wrote ${file}`);
})();
