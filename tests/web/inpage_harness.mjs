// What the tests of the WebAssembly build's page share: the page served as a
// static server serves it, chromium with downloads into a folder, and the
// native program whose shot: pictures and dumps are the references.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { servePage } from '../../tools/serve-page.mjs';
import * as h from './harness.mjs';

export const PAGE_DIR = process.env.VORLENTA_PAGE_DIR ?? fileURLToPath(new URL('../../build-web/page/', import.meta.url));

// The status ctest takes for a skipped test.
const SKIP = 77;

// What the tests need and where each comes from; a skip names what is missing.
// With VORLENTA_PAGE_TESTS=required (CI) a missing part fails instead.
export async function needs() {
  const missing = [];
  if (!existsSync(join(PAGE_DIR, 'pc.wasm'))) missing.push(`the page (no pc.wasm in ${PAGE_DIR}: build it with tools/web.sh)`);
  if (!existsSync(h.VORLENTA))
    missing.push(`the native vorlenta for the references (none at ${h.VORLENTA}: build it with ` +
                 'cmake --build build --target vorlenta, or configure the web build with -DVORLENTA_NATIVE_BIN=PATH)');
  const browser = await h.browserMissing();
  if (browser !== null) missing.push(browser);
  if (missing.length === 0) return;
  const required = process.env.VORLENTA_PAGE_TESTS === 'required';
  console.log(`${required ? 'failed' : 'skipped'}: ${missing.join('; ')}`);
  process.exit(required ? 1 : SKIP);
}

// The page on a server of its own, and a browser that saves downloads into
// `downloads`. Everything goes when the test ends.
export async function openBrowser(t, { isolated = true } = {}) {
  const { server, url } = await servePage(PAGE_DIR, { isolated });
  const browser = await h.launchBrowser(h.tempDir('vorlenta_chromium_'));
  const downloads = h.tempDir('vorlenta_downloads_');
  t.after(async () => {
    await browser.close();
    server.close();
    h.removeDir(downloads);
  });
  return { browser, url, downloads };
}

// A tab on the page with `query` (e.g. ?keys=...), its errors collected.
export async function openTab(session, query = '', width = 1024, height = 800) {
  const page = await session.browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: session.downloads });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.goto(session.url + query);
  return page;
}

export function keysQuery(script) {
  return `?keys=${encodeURIComponent(script)}`;
}

// Waits until the program in the tab has written `name` and said so.
export async function waitForFile(page, name, ms) {
  await page.waitForFunction((n) => window.vorlenta?.state?.files?.[n] > 0, { timeout: ms, polling: 200 }, name);
}

// Clicks a download button and returns the file chromium saved.
export async function download(page, session, button, name, ms = 20000) {
  await page.waitForSelector(`${button}:not([hidden])`, { timeout: ms });
  return downloaded(session, name, () => page.click(button), ms);
}

// Presses a host key that downloads a file, and returns the file.
export async function press(page, session, key, name, ms = 20000) {
  return downloaded(session, name, () => page.keyboard.press(key), ms);
}

// What `action` downloads as `name`, once it is whole (chromium writes a
// .crdownload and renames it).
async function downloaded(session, name, action, ms) {
  const path = join(session.downloads, name);
  const before = existsSync(path) ? statSync(path).mtimeMs : null;
  await action();
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const partial = readdirSync(session.downloads).some((f) => f.endsWith('.crdownload'));
    if (!partial && existsSync(path) && statSync(path).mtimeMs !== before) return readFileSync(path);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${name} was not downloaded by ${button} within ${ms} ms (the folder holds ${readdirSync(session.downloads)})`);
}

// Waits for the program in the tab to end; its exit status.
export async function programEnd(page, ms = 20000) {
  await page.waitForFunction(() => window.vorlenta?.state?.ended !== null, { timeout: ms, polling: 100 });
  return page.evaluate(() => window.vorlenta.state.ended);
}

// The native program headless with `script`, in a folder of its own: its
// status and its dump, and a reader of its shots.
export async function native(script, extra = []) {
  const dir = h.tempDir('vorlenta_native_');
  const run = await h.runHeadless(['--keys', script, ...extra], dir);
  const dumpPath = join(dir, 'MandData.txt');
  return {
    ...run,
    dir,
    dump: existsSync(dumpPath) ? readFileSync(dumpPath) : null,
    shot: (name) => h.readPng(join(dir, name)),
  };
}
