// The viewer in a real browser: the page shows what the program's own shot:
// shows, keys typed into it reach the PC, F12 saves the PC's pixels, a second
// tab only watches, closing every tab leaves the program waiting, and Esc
// ends it with the page saying so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readdirSync, copyFileSync, mkdirSync } from 'node:fs';
import * as h from './harness.mjs';

// Each point of the run, as the program's own shot: takes it headless.
const SCRIPT = 'shot:info.png r shot:render.png Space Right Right Up shot:cursor.png Enter ! shot:magnify.png Esc';

test('the page shows the PC and drives it', async (t) => {
  const expected = h.tempDir();
  const headless = await h.runHeadless(['--keys', SCRIPT], expected);
  assert.equal(headless.code, 0, headless.stderr);
  const shot = (name) => h.readPng(join(expected, name));

  const { dir, browser, run } = await h.browserAndProgram(t, [], expected);
  const downloads = join(dir, 'downloads');
  mkdirSync(downloads);
  assert.match(run.url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  const page = await h.openPage(browser, run.url);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));

  await t.test('the information screen, scaled as the window scales it', async (st) => {
    await h.waitForText(page, /Current cursor magnify:\s+5\.00/);
    await h.waitForPicture(page, shot('info.png'), 'the information screen');
    assert.equal(await page.title(), 'Vorlenta — 80 × 25 text — F11 full screen, F12 screenshot');
    // The screen as the browser shows it: the canvas's own pixels.
    await new Promise((r) => setTimeout(r, 300));
    const canvas = await page.$('#screen');
    const box = await canvas.boundingBox();
    const shown = h.decodePng(Buffer.from(await canvas.screenshot({ type: 'png' })));
    assert.equal(shown.width, Math.round(box.width));
    const want = h.expectedScreen(shot('info.png'), shown.width, shown.height);
    assert.equal(want.place.width / want.place.height, 4 / 3, 'text at 4:3');
    const diff = h.compare(shown, want, 24);
    st.diagnostic(`${shown.width} x ${shown.height}: ${(diff.share * 100).toFixed(4)} % of pixels off by more than 24, worst by ${diff.worst}`);
    // The cursor blinks on the page (16 pixels); the filter's rounding may differ by a little.
    assert.ok(diff.share < 0.001, `${(diff.share * 100).toFixed(3)} % of pixels off (worst by ${diff.worst})`);
  });

  await t.test('a second tab only watches', async () => {
    const second = await h.openPage(browser, run.url, 800, 600);
    await second.waitForFunction(() => window.vorlenta?.state?.role === 'viewer');
    assert.match(await second.$eval('#status', (e) => e.textContent), /Another tab drives/);
    await second.keyboard.press('KeyR');  // ignored: the first tab drives
    await new Promise((r) => setTimeout(r, 500));
    await h.waitForPicture(second, shot('info.png'), 'the information screen in the second tab');
    await second.close();
  });

  await t.test('r renders, Space and the arrows move the zoom cursor', async (st) => {
    await page.bringToFront();
    await page.focus('#screen');
    await page.keyboard.press('KeyR');
    await h.waitForPicture(page, shot('render.png'), 'the rendered view');
    assert.equal(await page.title(), 'Vorlenta — 640 × 480, 256 colours — F11 full screen, F12 screenshot');
    const before = await page.evaluate(() => window.vorlenta.state.messages);
    await page.keyboard.press('Space');
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowUp']) await page.keyboard.press(key);
    await h.waitForPicture(page, shot('cursor.png'), 'the zoom cursor moved');
    // The README's picture of the page: VORLENTA_WEB_SCREENSHOT=docs/web.png.
    if (process.env.VORLENTA_WEB_SCREENSHOT) await page.screenshot({ path: process.env.VORLENTA_WEB_SCREENSHOT });
    const { bytes: sizes, messages } = await page.evaluate(() => window.vorlenta.state);
    // The cursor's steps (some may have gone together): a few marks, never the picture again.
    const whole = sizes.filter(([kind]) => kind === 'picture').at(-1)[1];
    const steps = sizes.slice(-(messages - before));
    assert.ok(steps.length >= 1 && steps.length <= 4, `${steps.length} messages`);
    for (const [kind, bytes] of steps) {
      assert.equal(kind, 'update');
      assert.ok(bytes * 20 <= whole, `a cursor step of ${bytes} bytes against ${whole}`);
      st.diagnostic(`a cursor step: ${bytes} bytes, a whole picture ${whole}`);
    }
  });

  await t.test('Shift+1 sets the cursor to magnify 1.00', async () => {
    await page.keyboard.press('Enter');
    // The information screen first: a key typed while the program changes
    // modes goes where the program sends it.
    await h.waitForText(page, /Current cursor magnify:\s+5\.00/);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Digit1');
    await page.keyboard.up('Shift');
    const text = await h.waitForText(page, /Current cursor magnify:\s+1\.00/);
    assert.match(text, /Current cursor magnify:   1\.00/);
    await h.waitForPicture(page, shot('magnify.png'), 'the information screen after !');
  });

  await t.test('F12 downloads the PC\'s own pixels, as shot: saves them', async () => {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.keyboard.press('F12');
    let files = [];
    for (let i = 0; i < 100 && !files.includes('vorlenta-001.png'); ++i) {
      await new Promise((r) => setTimeout(r, 100));
      files = readdirSync(downloads);
    }
    assert.deepEqual(files, ['vorlenta-001.png']);
    assert.ok(h.samePicture(h.readPng(join(downloads, 'vorlenta-001.png')), shot('magnify.png')));
  });

  await t.test('closing every tab leaves the program waiting', async () => {
    await page.close();
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(run.child.exitCode, null, 'the program still runs');
  });

  await t.test('Esc ends the program with status 0, and the page says so', async () => {
    const again = await h.openPage(browser, run.url);
    await again.waitForFunction(() => window.vorlenta?.state?.role === 'driver');
    await h.waitForPicture(again, shot('magnify.png'), 'the screen as it was left');
    await again.focus('#screen');
    await again.keyboard.press('Escape');
    const end = await h.ended(run);
    assert.deepEqual(end, { code: 0, signal: null }, run.stderr);
    await again.waitForFunction(() => window.vorlenta.state.ended !== null);
    assert.equal(await again.evaluate(() => window.vorlenta.state.ended), 0);
    assert.match(await again.$eval('#notice', (e) => e.textContent), /Vorlenta has ended with status 0/);
    assert.equal(await again.title(), 'Vorlenta — ended');
    assert.deepEqual(errors, []);
  });
});
