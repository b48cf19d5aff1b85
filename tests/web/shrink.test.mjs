// A mode larger than the tab: shrunk as the window shrinks it, the zoom
// cursor's one-pixel lines kept in their colour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import * as h from './harness.mjs';

test('1280 x 1024 in a smaller tab keeps its one-pixel lines', async (t) => {
  const expected = h.tempDir();
  const headless = await h.runHeadless(['--keys', 'g 6 Enter r shot:rendered.png Space shot:big.png Esc'], expected);
  assert.equal(headless.code, 0, headless.stderr);
  const big = h.readPng(join(expected, 'big.png'));
  assert.equal(big.width, 1280);

  const { dir, browser, run } = await h.browserAndProgram(t, [], expected);
  const page = await h.openPage(browser, run.url, 800, 600);
  await h.waitForText(page, /Current cursor magnify/);
  await page.focus('#screen');
  for (const key of ['KeyG', 'Digit6', 'Enter']) await page.keyboard.press(key);
  await h.waitForText(page, /Resolution: 1280x1024/);
  await page.keyboard.press('KeyR');
  await h.waitForPicture(page, h.readPng(join(expected, 'rendered.png')), 'the view at 1280 x 1024');
  await page.keyboard.press('Space');
  await h.waitForPicture(page, big, 'the view at 1280 x 1024 with the zoom cursor');
  assert.equal(await page.title(), 'Vorlenta — 1280 × 1024, 256 colours — F11 full screen, F12 screenshot');
  await new Promise((r) => setTimeout(r, 300));
  const canvas = await page.$('#screen');
  // The canvas's own pixels, as the page drew them.
  const shown = h.decodePng(Buffer.from((await canvas.evaluate((c) => c.toDataURL('image/png'))).split(',')[1], 'base64'));
  const want = h.expectedScreen(big, shown.width, shown.height);
  assert.ok(want.place.width < 1280 && want.place.height < 1024);
  const diff = h.compare(shown, want, 0);
  assert.equal(diff.share, 0, `${(diff.share * 100).toFixed(3)} % of pixels differ (worst by ${diff.worst})`);
  // The zoom cursor's one-pixel lines are there, not blended away: the page
  // differs from the same view shrunk without them along their length.
  const without = h.expectedScreen(h.readPng(join(expected, 'rendered.png')), shown.width, shown.height);
  const marks = h.compare(shown, without, 12).share * shown.width * shown.height;
  assert.ok(marks > 50, `${marks} pixels show the cursor`);
});
