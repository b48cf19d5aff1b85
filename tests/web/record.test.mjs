// A zoom typed into the page with --record replays headless with --verify:
// the keys the page sends are the program's keys, at the same waits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import * as h from './harness.mjs';

const STEPS = [
  { keys: ['KeyR'], shot: 'render.png' },
  { keys: ['Space', 'ArrowRight', 'ArrowUp', 'Digit3'], shot: 'cursor.png' },
  { keys: ['KeyA', 'KeyR'], shot: 'zoomed.png' },
];
const SCRIPT = 'r shot:render.png Space Right Up 3 shot:cursor.png a r shot:zoomed.png Esc';

test('a zoom recorded through the page replays headless with --verify', async (t) => {
  const expected = h.tempDir();
  const headless = await h.runHeadless(['--keys', SCRIPT], expected);
  assert.equal(headless.code, 0, headless.stderr);

  const { dir, browser, run } = await h.browserAndProgram(t, ['--record', 'zoom.keys'], expected);
  const page = await h.openPage(browser, run.url);
  await h.waitForText(page, /Current cursor magnify/);
  await page.focus('#screen');
  for (const step of STEPS) {
    for (const key of step.keys) await page.keyboard.press(key);
    await h.waitForPicture(page, h.readPng(join(expected, step.shot)), step.shot);
  }
  await page.keyboard.press('Escape');
  assert.deepEqual(await h.ended(run), { code: 0, signal: null }, run.stderr);

  const recording = readFileSync(join(dir, 'zoom.keys'), 'utf8');
  // Keys typed while the program worked are kept with the point of its work they came at.
  const keys = recording.replace(/##[^\n]*\n/g, '').trim().split(/\s+/).map((k) => k.replace(/^(after:\d+:|now:)/, ''));
  assert.deepEqual(keys, ['r', 'Space', 'Right', 'Up', '3', 'a', 'r', 'Esc'], recording);
  const replay = await h.runHeadless(['--keys-file', join(dir, 'zoom.keys'), '--verify'], h.tempDir());
  assert.equal(replay.code, 0, replay.stderr);

  // The same replay shown on the web display, its frames written as it goes.
  const shown = h.tempDir();
  mkdirSync(join(shown, 'frames'));
  const again = await h.startVorlenta(['--keys-file', join(dir, 'zoom.keys'), '--verify', '--frames', 'frames'], shown);
  assert.deepEqual(await h.ended(again), { code: 0, signal: null }, again.stderr);
  assert.ok(readdirSync(join(shown, 'frames')).length >= 4);
  h.removeDir(shown);
});
