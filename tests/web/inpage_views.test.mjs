// The reference views drawn in the page (the WebAssembly build, its key
// script given by ?keys=): the page's own pixels are the native program's
// shot: of the same view, and the MandData.txt downloaded from the page is
// the native dump byte for byte. Esc, typed on the canvas, ends the program.
// VORLENTA_PAGE_VIEW=NAME runs one view (ctest runs them side by side).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';
import * as p from './inpage_harness.mjs';

const DEEP = 'p "-0.743643887037151 0.131825904205330" Enter o "0.001" Enter ';
const BOUNDARY = 'p "0.158819179583981307804 0.572082955563725006605" Enter ';
export const VIEWS = {
  WholeSet640x480: 'r f',
  WholeSet1280x1024: 'g 6 Enter r f',
  Deep640x480: `${DEEP}r f`,
  Deep1280x1024: `${DEEP}g 6 Enter r f`,
  // Past what a double resolves: the 80-bit loop, in software here.
  Boundary1e13: `${BOUNDARY}o "1e-13" Enter r f`,
  Boundary1e16: `${BOUNDARY}o "1e-16" Enter r f`,
};
// Views drawn on one render thread (?threads=1): the same colours as on the
// browser's threads.
const ONE_THREAD = { Boundary1e13OneThread: 'Boundary1e13' };
for (const [name, view] of Object.entries(ONE_THREAD)) VIEWS[name] = VIEWS[view];

await p.needs();
const only = process.env.VORLENTA_PAGE_VIEW;
if (only !== undefined && !(only in VIEWS)) {
  console.error(`VORLENTA_PAGE_VIEW=${only} is none of ${Object.keys(VIEWS).join(', ')}`);
  process.exit(2);
}

// Generous: the views past a double's reach run the page's software 80-bit type.
const RENDER_MS = 480000;

for (const [name, script] of Object.entries(VIEWS)) {
  if (only !== undefined && name !== only) continue;
  test(`${name}: the page draws and dumps what the native program does`, { timeout: RENDER_MS + 60000 }, async (t) => {
    const expected = await p.native(`${script} shot:view.png Esc`);
    t.after(() => h.removeDir(expected.dir));
    assert.equal(expected.code, 0, expected.stderr);

    const session = await p.openBrowser(t);
    const page = await p.openTab(session, p.keysQuery(script) + (name in ONE_THREAD ? '&threads=1' : ''));
    const started = Date.now();
    await p.waitForFile(page, 'MandData.txt', RENDER_MS);
    t.diagnostic(`drawn and dumped in the page in ${Date.now() - started} ms`);
    await h.waitForPicture(page, expected.shot('view.png'), `the view ${name}`, 10000);

    const dump = await p.download(page, session, '#dump-download', 'MandData.txt');
    assert.equal(dump.length, expected.dump.length, 'the dump\'s size');
    assert.ok(dump.equals(expected.dump), 'the dump differs from the native one');

    await page.focus('#screen');
    await page.keyboard.press('Escape');
    assert.equal(await p.programEnd(page), 0);
    assert.deepEqual(page.errors, []);
  });
}
