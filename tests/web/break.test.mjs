// Ctrl-Break from the page's keyboard and from its button, in a real browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

test('Ctrl-Break from the keyboard and from the button ends the viewer with ^C', async (t) => {
  const browser = await h.launchBrowser(h.tempDir('vorlenta_chromium_'));
  t.after(() => browser.close());
  for (const how of ['Ctrl+Pause', 'the button']) {
    const dir = h.tempDir();
    const run = await h.startVorlenta([], dir);
    t.after(() => run.child.kill('SIGKILL'));
    const page = await h.openPage(browser, run.url);
    await h.waitForText(page, /Current cursor magnify/);
    if (how === 'the button') {
      await page.click('#break');
    } else {
      await page.focus('#screen');
      await page.keyboard.down('Control');
      await page.keyboard.press('Pause');
      await page.keyboard.up('Control');
    }
    const end = await h.ended(run);
    assert.equal(end.code, 255, `${how}: ${run.stderr}`);
    assert.match(run.stderr, /\^C/, how);
    await page.waitForFunction(() => window.vorlenta.state.ended !== null);
    assert.match(await page.$eval('#notice', (e) => e.textContent), /ended with status 255/, how);
    await page.close();
    h.removeDir(dir);
  }
});
