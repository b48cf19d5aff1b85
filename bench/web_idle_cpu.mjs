// Host CPU time of the program with the web display while it waits for a
// key and a tab shows its screen, as a percentage of one core.
//
//   node bench/web_idle_cpu.mjs [BINARY] [SECONDS] [KEY...]
//   node bench/web_idle_cpu.mjs build/vorlenta 20 KeyR     # over a rendered view
//
// KEYs are KeyboardEvent codes typed into the page first (none: the
// information screen). Needs tests/web's packages (tools/install-npm-packages.sh).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import * as h from '../tests/web/harness.mjs';

const [binary = 'build/vorlenta', seconds = '20', ...keys] = process.argv.slice(2);
process.env.VORLENTA_BIN = resolve(binary);
const { VORLENTA_BIN } = process.env;

function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
}

const dir = h.tempDir();
const run = await h.startVorlenta([], dir);
const browser = await h.launchBrowser(h.tempDir('vorlenta_chromium_'));
try {
  const page = await h.openPage(browser, run.url);
  await h.waitForText(page, /Current cursor magnify/);
  await page.focus('#screen');
  for (const key of keys) await page.keyboard.press(key);
  // Settled: the page has had nothing new for two seconds.
  let count = -1;
  for (;;) {
    await new Promise((r) => setTimeout(r, 2000));
    const now = await page.evaluate(() => window.vorlenta.state.received.picture + window.vorlenta.state.received.update);
    if (now === count) break;
    count = now;
  }
  const hz = 100;  // USER_HZ on Linux
  const before = cpuTicks(run.child.pid), start = Date.now();
  await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
  const used = (cpuTicks(run.child.pid) - before) / hz, elapsed = (Date.now() - start) / 1000;
  const messages = await page.evaluate(() => window.vorlenta.state.received.picture + window.vorlenta.state.received.update);
  console.log(`${VORLENTA_BIN} --display web${keys.length ? ` after ${keys.join(' ')}` : ''}: ` +
              `${((used / elapsed) * 100).toFixed(2)} % of one core over ${elapsed.toFixed(1)} s, ` +
              `${messages - count} messages sent meanwhile`);
} finally {
  await browser.close();
  run.child.kill('SIGKILL');
  h.removeDir(dir);
}
