// The WebAssembly page's speed in Debian's chromium (headless), against the
// native program on the same machine:
// - the start: from opening the page (a browser context of its own, nothing
//   cached) to its first picture drawn, the information screen at 640 × 480,
//   with the times of the steps before it;
// - renders at 640 × 480 (the whole set, `r`; the deep view, centre
//   (-0.743643887037151, 0.131825904205330), radius 0.001) with the
//   browser's threads and with ?threads=1: from the key's press in the page
//   to the render's last screen message, the first render in a fresh page
//   and the same render again; natively, the run with `r` less the same
//   run without it (`--display none`, VORLENTA_THREADS=1 for one thread).
//   Medians of RUNS runs each (natively at least 9).
//
//   node bench/page.mjs [WEB_BUILD] [NATIVE_BUILD] [RUNS] [--start]
//                                    (build-web, build, 5; --start: the start only)
//
// Needs the page built (tools/web.sh), the native program (cmake --build
// build) and tests/web's packages (tools/install-npm-packages.sh).
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { servePage } from '../tools/serve-page.mjs';
import * as h from '../tests/web/harness.mjs';

const startOnly = process.argv.includes('--start');
const [webBuild = 'build-web', nativeBuild = 'build', runsArg = '5'] = process.argv.slice(2).filter((a) => a !== '--start');
const runs = Number(runsArg);
const folder = resolve(webBuild, 'page');
const binary = resolve(nativeBuild, 'vorlenta');
for (const [file, how] of [[join(folder, 'pc.wasm'), 'tools/web.sh'], [binary, 'cmake --build build']]) {
  if (!existsSync(file)) {
    console.error(`page.mjs: no ${file}: build it first (${how})`);
    process.exit(1);
  }
}
if (!Number.isInteger(runs) || runs < 1) {
  console.error('page.mjs: RUNS is a whole number from 1 up');
  process.exit(2);
}

const DEEP = 'p "-0.743643887037151 0.131825904205330" Enter o "0.001" Enter';
const VIEWS = [
  { name: 'whole set', setup: '' },
  { name: 'deep view', setup: DEEP },
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b), n = sorted.length;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
};
const ms = (t) => (t < 10 ? t.toFixed(1) : t.toFixed(0));

// Installed before the page's own script: the time of each screen message
// (the page counts them in state.received), of the first picture drawn (the
// frame after it), of the PC coming up and of each key pressed.
function watch() {
  const times = { messages: [], firstDrawn: null, driver: null, keys: {} };
  window.__bench = times;
  let value;
  Object.defineProperty(window, 'vorlenta', {
    configurable: true,
    get: () => value,
    set(v) {
      value = v;
      const state = v.state;
      state.received = new Proxy(state.received, {
        set(target, kind, count) {
          target[kind] = count;
          const at = performance.now();
          times.messages.push([kind, at]);
          if (times.firstDrawn === null && kind === 'picture') {
            times.firstDrawn = 0;
            // The page draws in its next frame, after this message is applied.
            requestAnimationFrame(() => (times.firstDrawn = performance.now()));
          }
          return true;
        },
      });
      let role = state.role;
      Object.defineProperty(state, 'role', {
        get: () => role,
        set(r) {
          role = r;
          if (r === 'driver' && times.driver === null) times.driver = performance.now();
        },
      });
    },
  });
  document.addEventListener('keydown', (event) => (times.keys[event.code] = performance.now()), true);
}

// A page of its own context (no cache, no storage shared with the others).
async function open(browser, query) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1024, height: 800, deviceScaleFactor: 1 });
  await page.evaluateOnNewDocument(watch);
  await page.goto(`${url}${query}`);
  return { context, page };
}

// Waits until the page has had more than `after` screen messages and then
// none for `quiet` ms.
async function settled(page, after = 0, quiet = 1500, limit = 300000) {
  const start = Date.now();
  for (;;) {
    const last = await page.evaluate(() => {
      const m = window.__bench.messages;
      return { count: m.length, age: m.length ? performance.now() - m[m.length - 1][1] : Infinity };
    });
    if (last.count > after && last.age >= quiet) return;
    if (Date.now() - start > limit) throw new Error('the page did not settle');
    await new Promise((r) => setTimeout(r, Math.max(50, quiet - (Number.isFinite(last.age) ? last.age : 0))));
  }
}

async function startRun(browser) {
  const { context, page } = await open(browser, '');
  try {
    await page.waitForFunction(() => window.__bench && window.__bench.firstDrawn > 0, { timeout: 60000 });
    return await page.evaluate(() => {
      const at = (name) => {
        const entry = performance.getEntriesByType('resource').find((e) => e.name.endsWith(`/${name}`));
        return entry ? entry.responseEnd : NaN;
      };
      return {
        drawn: window.__bench.firstDrawn,
        picture: window.__bench.messages.find(([kind]) => kind === 'picture')[1],
        driver: window.__bench.driver,
        mainJs: at('main.js'),
        pcJs: at('pc.js'),
        wasm: at('pc.wasm'),
        font: at('default8x16.psf'),
      };
    });
  } finally {
    await context.close();
  }
}

// Presses `key` and waits for what it draws; the time from the press to the
// last screen message it brought.
async function timed(page, key) {
  const before = await page.evaluate(() => window.__bench.messages.length);
  await page.keyboard.press(key);
  await settled(page, before);
  return page.evaluate((before, key) => {
    const m = window.__bench.messages;
    return m[m.length - 1][1] - window.__bench.keys[key];
  }, before, key);
}

// A render in a fresh page (its code not yet optimised by the browser) and
// once more in the same page, after T (the information screen).
async function renderRun(browser, view, threads) {
  const params = new URLSearchParams();
  if (view.setup) params.set('keys', view.setup);
  if (threads) params.set('threads', String(threads));
  const query = params.size ? `?${params}` : '';
  const { context, page } = await open(browser, query);
  try {
    await page.waitForFunction(() => window.__bench && window.__bench.firstDrawn > 0, { timeout: 60000 });
    await settled(page);
    await page.focus('#screen');
    const first = await timed(page, 'KeyR');
    await timed(page, 'KeyT');
    const again = await timed(page, 'KeyR');
    return { first, again };
  } finally {
    await context.close();
  }
}

// One native run's wall time in ms.
function nativeRun(keys, threads) {
  const env = { ...process.env };
  if (threads) env.VORLENTA_THREADS = String(threads);
  else delete env.VORLENTA_THREADS;
  const start = process.hrtime.bigint();
  const run = spawnSync(binary, ['--display', 'none', '--keys', keys], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) throw new Error(`${binary} --keys '${keys}' ended with ${run.status}: ${run.stderr}`);
  return took;
}

// The render natively: the run with r less the run without, interleaved.
function nativeRender(view, threads) {
  const lead = view.setup ? `${view.setup} ` : '';
  const withR = [], without = [];
  nativeRun(`${lead}r Esc`, threads);  // warm the page cache
  for (let i = 0; i < Math.max(runs, 9); ++i) {
    withR.push(nativeRun(`${lead}r Esc`, threads));
    without.push(nativeRun(`${lead}Esc`, threads));
  }
  return median(withR) - median(without);
}

const { server, url } = await servePage(folder);
const browser = await h.launchBrowser(h.tempDir('vorlenta_chromium_'));
try {
  const hardware = await (await browser.newPage()).evaluate(() => navigator.hardwareConcurrency);
  const starts = [];
  for (let i = 0; i < runs; ++i) starts.push(await startRun(browser));
  const m = (key) => median(starts.map((s) => s[key]));
  console.log(`The page (${folder}) in ${(await browser.version())}, headless, on ${cpus().length} CPUs ` +
              `(${hardware} for the page); medians of ${runs} runs, ms.\n`);
  console.log('| start, from opening the page | ms |');
  console.log('|---|---|');
  console.log(`| main.js loaded | ${ms(m('mainJs'))} |`);
  console.log(`| pc.js loaded | ${ms(m('pcJs'))} |`);
  console.log(`| font loaded | ${ms(m('font'))} |`);
  console.log(`| pc.wasm loaded | ${ms(m('wasm'))} |`);
  console.log(`| the PC up (the page drives it) | ${ms(m('driver'))} |`);
  console.log(`| first picture received | ${ms(m('picture'))} |`);
  console.log(`| **first picture drawn** (the information screen, 640 × 480) | **${ms(m('drawn'))}** |`);
  if (!startOnly) await renders(browser);
} finally {
  await browser.close();
  server.close();
}

async function renders(browser) {
  console.log('');
  console.log('| render at 640 × 480 | page, browser threads | page, threads=1 | native, all threads | native, one thread |');
  console.log('|---|---|---|---|---|');
  for (const view of VIEWS) {
    const page = [], page1 = [];
    for (let i = 0; i < runs; ++i) {
      page.push(await renderRun(browser, view, 0));
      page1.push(await renderRun(browser, view, 1));
    }
    const native = nativeRender(view, 0), native1 = nativeRender(view, 1);
    const both = (list) => `${ms(median(list.map((r) => r.first)))} (${ms(median(list.map((r) => r.again)))})`;
    console.log(`| ${view.name} | ${both(page)} | ${both(page1)} | ${ms(native)} | ${ms(native1)} |`);
  }
  console.log('\nIn the page: the first render in a fresh page (in brackets: the same render again in that page).');
}
