// The WebAssembly build's page in a real browser, the PC running inside it:
// keys typed on its canvas walk through the information screen, a render,
// the zoom cursor, a zoom and a dump, each screen the native program's shot:
// of it, F12 its PNG; its recording replays natively with --verify, a native
// recording replays in the page to the same dump; a server without the
// isolation headers gets the page isolated by its service worker, or else a
// notice that names them; a script the host refuses is reported as it says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import * as h from './harness.mjs';
import * as p from './inpage_harness.mjs';

await p.needs();

// Each screen of the walk, as the native program's shot: takes it.
const WALK = 'shot:info.png r shot:render.png Space Right Right Up shot:cursor.png a shot:zoomed.png f shot:dumped.png Esc';

test('keys typed on the canvas: the native screens and dump, and a recording that --verify replays', async (t) => {
  const expected = await p.native(WALK);
  t.after(() => h.removeDir(expected.dir));
  assert.equal(expected.code, 0, expected.stderr);

  const session = await p.openBrowser(t);
  // The README's picture is taken at this size.
  const page = await p.openTab(session, '', 960, 720);

  await t.test('the information screen, and the canvas scaled as the window scales it', async (st) => {
    await h.waitForText(page, /Current cursor magnify:\s+5\.00/);
    await h.waitForPicture(page, expected.shot('info.png'), 'the information screen');
    await new Promise((r) => setTimeout(r, 300));
    const canvas = await page.$('#screen');
    const shown = h.decodePng(Buffer.from(await canvas.screenshot({ type: 'png' })));
    const want = h.expectedScreen(expected.shot('info.png'), shown.width, shown.height);
    const diff = h.compare(shown, want, 24);
    st.diagnostic(`${shown.width} x ${shown.height}: ${(diff.share * 100).toFixed(4)} % of pixels off by more than 24`);
    // The text cursor blinks on the page; the filter's rounding may differ by a little.
    assert.ok(diff.share < 0.001, `${(diff.share * 100).toFixed(3)} % of pixels off (worst by ${diff.worst})`);
  });

  await t.test('r draws the whole set', async () => {
    await page.focus('#screen');
    await page.keyboard.press('KeyR');
    await h.waitForPicture(page, expected.shot('render.png'), 'the whole set');
    // VORLENTA_PAGE_SCREENSHOT=docs/page.png writes the README's picture.
    if (process.env.VORLENTA_PAGE_SCREENSHOT) await page.screenshot({ path: process.env.VORLENTA_PAGE_SCREENSHOT });
  });

  await t.test('F12 downloads the PC\'s own pixels, as shot: saves them', async () => {
    const png = await p.press(page, session, 'F12', 'vorlenta-001.png');
    assert.ok(h.samePicture(h.decodePng(png), expected.shot('render.png')));
  });

  await t.test('Space and the arrows move the zoom cursor', async () => {
    for (const key of ['Space', 'ArrowRight', 'ArrowRight', 'ArrowUp']) await page.keyboard.press(key);
    await h.waitForPicture(page, expected.shot('cursor.png'), 'the zoom cursor');
  });

  await t.test('a zooms into the cursor', async () => {
    await page.keyboard.press('KeyA');
    await h.waitForPicture(page, expected.shot('zoomed.png'), 'the zoomed view');
  });

  await t.test('f writes the dump, and the page downloads the native one', async () => {
    await page.keyboard.press('KeyF');
    await p.waitForFile(page, 'MandData.txt', 30000);
    await h.waitForPicture(page, expected.shot('dumped.png'), 'the view after the dump');
    const dump = await p.download(page, session, '#dump-download', 'MandData.txt');
    assert.ok(dump.equals(expected.dump), `the dump (${dump.length} bytes) differs from the native one (${expected.dump.length})`);
  });

  await t.test('Esc ends it; the recording downloaded replays natively with --verify', async () => {
    await page.focus('#screen');
    await page.keyboard.press('Escape');
    assert.equal(await p.programEnd(page), 0);
    const recording = await p.download(page, session, '#recording-download', 'vorlenta.keys');
    const text = recording.toString('utf8');
    assert.match(text, /^## pc: vorlenta /m);
    assert.match(text, /^## end: status 0/m);
    const keys = text.replace(/##[^\n]*\n/g, '').trim().split(/\s+/).map((k) => k.replace(/^(after:\d+:|now:)/, ''));
    assert.deepEqual(keys, ['r', 'Space', 'Right', 'Right', 'Up', 'a', 'f', 'Esc'], text);
    const dir = h.tempDir('vorlenta_replay_');
    t.after(() => h.removeDir(dir));
    writeFileSync(join(dir, 'page.keys'), recording);
    const replay = await h.runHeadless(['--keys-file', 'page.keys', '--verify'], dir);
    assert.equal(replay.code, 0, replay.stderr);
    assert.deepEqual(page.errors, []);
  });
});

test('a native recording picked in the page replays there to the same dump', async (t) => {
  const expected = await p.native('r Space 3 a f Esc', ['--record', 'native.keys']);
  t.after(() => h.removeDir(expected.dir));
  assert.equal(expected.code, 0, expected.stderr);

  const session = await p.openBrowser(t);
  const page = await p.openTab(session);
  await page.waitForFunction(() => window.vorlenta?.state?.role === 'driver', { timeout: 30000 });
  // The page keeps the script and loads again to replay it.
  const picker = await page.$('#script-file');
  await Promise.all([page.waitForNavigation(), picker.uploadFile(join(expected.dir, 'native.keys'))]);
  await p.waitForFile(page, 'MandData.txt', 60000);
  assert.equal(await p.programEnd(page), 0);
  const dump = await p.download(page, session, '#dump-download', 'MandData.txt');
  assert.ok(dump.equals(expected.dump), `the dump (${dump.length} bytes) differs from the native one (${expected.dump.length})`);
  assert.deepEqual(page.errors, []);
});

test('served without the isolation headers, the page isolates itself with its service worker and runs', async (t) => {
  const expected = await p.native('r shot:render.png Esc');
  t.after(() => h.removeDir(expected.dir));
  assert.equal(expected.code, 0, expected.stderr);
  const session = await p.openBrowser(t, { isolated: false });
  const page = await p.openTab(session, p.keysQuery('r'));
  // It loads once more, under the worker.
  await page.waitForFunction(() => self.crossOriginIsolated && window.vorlenta?.state?.role === 'driver',
                             { timeout: 30000, polling: 100 });
  await h.waitForPicture(page, expected.shot('render.png'), 'the whole set', 30000);
  assert.deepEqual(page.errors, []);
});

test('where the service worker cannot isolate it either, the page names the two headers it needs', async (t) => {
  const session = await p.openBrowser(t, { isolated: false });
  const page = await session.browser.newPage();
  // The worker registers, but the page's answers go past it: a browser that will not isolate the page.
  await page.setBypassServiceWorker(true);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(session.url);
  await page.waitForSelector('#notice:not([hidden])', { timeout: 20000 });
  const notice = await page.$eval('#notice', (e) => e.textContent);
  assert.match(notice, /"Cross-Origin-Opener-Policy: same-origin"/);
  assert.match(notice, /"Cross-Origin-Embedder-Policy: require-corp"/);
  // Once only: the page loads no more.
  let loads = 0;
  page.on('load', () => ++loads);
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(loads, 0);
  assert.equal(await page.evaluate(() => window.vorlenta.state.role), null);
  assert.deepEqual(page.errors, []);
});

test('a key script the host refuses: the page says what the host said, and the status', async (t) => {
  const session = await p.openBrowser(t);
  const page = await p.openTab(session, p.keysQuery('r Bogus'));
  assert.equal(await p.programEnd(page), 2);
  const notice = await page.$eval('#notice', (e) => e.textContent);
  assert.match(notice, /'Bogus': not a key/);
  assert.deepEqual(page.errors, []);
});
