// What the browser tests share: the real program started with the web
// display, Debian's chromium through puppeteer-core, PNG pictures and the
// text screen read back from the PC's own pixels.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync, accessSync, statSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';
import { gunzipSync, inflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

export const VORLENTA = process.env.VORLENTA_BIN ?? fileURLToPath(new URL('../../build/vorlenta', import.meta.url));
const FONT = '/usr/share/consolefonts/default8x16.psf.gz';

export function tempDir(name = 'vorlenta_web_') {
  return mkdtempSync(join(tmpdir(), name));
}

export function removeDir(dir) {
  if (!process.env.VORLENTA_E2E_KEEP) rmSync(dir, { recursive: true, force: true });
}

// The program with the web display, in `cwd`; resolves once it has printed
// the page's address.
export function startVorlenta(args, cwd, env = process.env) {
  const child = spawn(VORLENTA, ['--display', 'web', ...args], { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, stdout: '', stderr: '', url: null };
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stdout.on('data', (d) => (run.stdout += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');  // a child left running would keep the test from ending
      reject(new Error(`no address printed:\n${run.stderr}`));
    }, 20000);
    child.stderr.on('data', (d) => {
      run.stderr += d;
      const m = run.stderr.match(/the screen is at (http:\/\/\S+)/);
      if (m && !run.url) {
        run.url = m[1];
        clearTimeout(timer);
        resolve(run);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (!run.url) reject(new Error(`vorlenta ended (${code}) before it printed an address:\n${run.stderr}`));
    });
  });
}

// Waits for a process's end, at most `ms`; kills it after that.
export async function ended(run, ms = 20000) {
  let timer;
  const timeout = new Promise((resolve) => (timer = setTimeout(() => resolve(null), ms)));
  const result = await Promise.race([run.exited, timeout]);
  clearTimeout(timer);
  if (result === null) {
    run.child.kill('SIGKILL');
    throw new Error(`vorlenta did not end within ${ms} ms:\n${run.stderr}`);
  }
  return result;
}

// What a browser test needs and this machine lacks.
class Missing extends Error {}

function isExecutable(path) {
  try {
    accessSync(path, constants.X_OK);
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

function findChromium() {
  const chosen = process.env.CHROMIUM;
  if (chosen) {
    if (isExecutable(chosen)) return chosen;
    throw new Missing(`CHROMIUM=${chosen} is not an executable file`);
  }
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      if (isExecutable(path)) return path;
    }
  }
  throw new Missing('chromium is not on PATH: tools/install-debian-packages.sh --tests installs Debian\'s ' +
                    '(or set CHROMIUM to its path)');
}

async function importPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (e) {
    if (e?.code !== 'ERR_MODULE_NOT_FOUND' || !String(e.message).includes("'puppeteer-core'")) throw e;
    throw new Missing('puppeteer-core is not installed: run tools/install-npm-packages.sh');
  }
}

// Why the browser tests cannot run here (what is missing), or null.
export async function browserMissing() {
  try {
    await importPuppeteer();
    findChromium();
    return null;
  } catch (e) {
    if (e instanceof Missing) return e.message;
    throw e;
  }
}

// A headless chromium of its own, with an empty profile (removed when it closes).
export async function launchBrowser(profile) {
  const puppeteer = await importPuppeteer();
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const executablePath = findChromium();
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, headless: true, args, defaultViewport: null, pipe: true });
  } catch (e) {
    throw new Error(`chromium (${executablePath}) did not start: ${e.message}`);
  }
  // The profile goes once the browser has exited, and never fails a test.
  browser.process()?.once('exit', () => {
    try {
      removeDir(profile);
    } catch {}
  });
  return browser;
}

export async function openPage(browser, url, width = 1024, height = 800) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  await page.goto(url);
  return page;
}

// ---- PNG ----

function paeth(a, b, c) {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB or RGBA PNG as { width, height, rgb } (3 bytes a pixel).
export function decodePng(buffer) {
  let at = 8, width = 0, height = 0, type = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), name = buffer.toString('latin1', at + 4, at + 8);
    const chunk = buffer.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = chunk.readUInt32BE(0);
      height = chunk.readUInt32BE(4);
      if (chunk[8] !== 8 || (chunk[9] !== 2 && chunk[9] !== 6) || chunk[12] !== 0)
        throw new Error('only 8-bit RGB(A) PNGs without interlace');
      type = chunk[9];
    } else if (name === 'IDAT') data.push(chunk);
    at += 12 + length;
  }
  const channels = type === 6 ? 4 : 3, stride = width * channels;
  const raw = inflateSync(Buffer.concat(data));
  const out = new Uint8Array(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? out[y * stride + i - channels] : 0, b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? out[(y - 1) * stride + i - channels] : 0;
      const v = [line[i], line[i] + a, line[i] + b, line[i] + ((a + b) >> 1), line[i] + paeth(a, b, c)][filter];
      out[y * stride + i] = v & 0xff;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; ++i) for (let k = 0; k < 3; ++k) rgb[i * 3 + k] = out[i * channels + k];
  return { width, height, rgb };
}

export function readPng(path) {
  return decodePng(readFileSync(path));
}

// ---- the text screen from its pixels ----

let glyphs = null;
function loadGlyphs() {
  if (glyphs) return glyphs;
  const font = gunzipSync(readFileSync(FONT));
  let offset, count, height;
  if (font[0] === 0x36 && font[1] === 0x04) {
    offset = 4; height = font[3]; count = font[2] & 1 ? 512 : 256;
  } else {
    offset = font.readUInt32LE(8); count = font.readUInt32LE(16); height = font.readUInt32LE(24);
  }
  glyphs = new Map();
  for (let g = count < 256 ? count - 1 : 255; g >= 0; --g)
    glyphs.set(font.subarray(offset + g * height, offset + (g + 1) * height).toString('hex'), g);
  return glyphs;
}

// Code page 437's printable ASCII is ASCII; the rest shows as '?'.
export function textOfPicture(picture) {
  if (picture.width !== 640 || picture.height !== 400) throw new Error('not a text screen');
  const known = loadGlyphs();
  const lines = [];
  for (let row = 0; row < 25; ++row) {
    let line = '';
    for (let column = 0; column < 80; ++column) {
      // The cell's background is its top-left pixel's colour only where the glyph leaves it blank.
      const at = (x, y) => ((row * 16 + y) * 640 + column * 8 + x) * 3;
      const colours = new Map();
      for (let y = 0; y < 16; ++y)
        for (let x = 0; x < 8; ++x) {
          const i = at(x, y), key = (picture.rgb[i] << 16) | (picture.rgb[i + 1] << 8) | picture.rgb[i + 2];
          colours.set(key, (colours.get(key) ?? 0) + 1);
        }
      let best = '?';
      for (const background of colours.keys()) {
        const bytes = Buffer.alloc(16);
        for (let y = 0; y < 16; ++y)
          for (let x = 0; x < 8; ++x) {
            const i = at(x, y), key = (picture.rgb[i] << 16) | (picture.rgb[i + 1] << 8) | picture.rgb[i + 2];
            if (key !== background) bytes[y] |= 0x80 >> x;
          }
        const g = known.get(bytes.toString('hex'));
        if (g !== undefined) {
          best = g >= 32 && g < 127 ? String.fromCharCode(g) : g === 0 ? ' ' : '?';
          break;
        }
      }
      line += best;
    }
    lines.push(line.trimEnd());
  }
  return lines.join('\n');
}

// The PC's own pixels, as the page's F12 takes them.
export async function pagePicture(page) {
  const base64 = await page.evaluate(async () => {
    const blob = await window.vorlenta.png();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s);
  });
  return decodePng(Buffer.from(base64, 'base64'));
}

// Waits until the page's text screen shows `pattern`.
export async function waitForText(page, pattern, ms = 30000) {
  const until = Date.now() + ms;
  let last = '';
  while (Date.now() < until) {
    const ready = await page.evaluate(() => window.vorlenta?.state?.received?.picture > 0);
    if (ready) {
      const picture = await pagePicture(page);
      if (picture.width === 640 && picture.height === 400) {
        last = textOfPicture(picture);
        if (pattern.test(last)) return last;
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the page never showed ${pattern}; last screen:\n${last}`);
}

export { existsSync };

// ---- what the page should show ----

// The window's scaling: a whole-number repeat, then linear filtering down,
// sampling at pixel centres; the taps of one direction.
function taps(source, shown) {
  const k = Math.max(1, Math.ceil(shown / source)), repeated = source * k, out = [];
  for (let i = 0; i < shown; ++i) {
    const at = (2 * i + 1) * repeated - shown;
    const copy = Math.floor(at / (2 * shown)), next = Math.min(copy + 1, repeated - 1);
    const first = Math.floor(copy / k), second = Math.floor(next / k);
    const weight = first === second ? 0 : (at % (2 * shown)) / (2 * shown);
    out.push({ first, second: weight === 0 ? first : second, weight });
  }
  return out;
}

export function shownHeight(width, height) {
  return height * 4 < width * 3 ? Math.floor((width * 3) / 4) : height;
}

export function fitPicture(width, height, areaWidth, areaHeight) {
  const shown = shownHeight(width, height);
  let w, h;
  if (areaWidth * shown <= areaHeight * width) {
    w = areaWidth;
    h = Math.max(1, Math.floor((shown * areaWidth) / width));
  } else {
    h = areaHeight;
    w = Math.max(1, Math.floor((width * areaHeight) / shown));
  }
  return { x: Math.floor((areaWidth - w) / 2), y: Math.floor((areaHeight - h) / 2), width: w, height: h };
}

// `picture` as an area of areaWidth x areaHeight shows it: its monitor
// shape, centred on black, scaled as the window scales.
export function expectedScreen(picture, areaWidth, areaHeight) {
  const place = fitPicture(picture.width, picture.height, areaWidth, areaHeight);
  if (place.width <= picture.width && place.height <= picture.height &&
      (place.width < picture.width || place.height < picture.height))
    return shrunkScreen(picture, areaWidth, areaHeight, place);
  const columns = taps(picture.width, place.width), rows = taps(picture.height, place.height);
  const rgb = new Uint8Array(areaWidth * areaHeight * 3);
  const src = (x, y, c) => picture.rgb[(y * picture.width + x) * 3 + c];
  for (let j = 0; j < place.height; ++j) {
    const r = rows[j];
    for (let i = 0; i < place.width; ++i) {
      const t = columns[i];
      for (let c = 0; c < 3; ++c) {
        const top = src(t.first, r.first, c) * (1 - t.weight) + src(t.second, r.first, c) * t.weight;
        const bottom = src(t.first, r.second, c) * (1 - t.weight) + src(t.second, r.second, c) * t.weight;
        rgb[((place.y + j) * areaWidth + place.x + i) * 3 + c] = Math.round(top * (1 - r.weight) + bottom * r.weight);
      }
    }
  }
  return { width: areaWidth, height: areaHeight, rgb, place };
}

// Shrunk, as the window shrinks: each pixel the one of those it covers that
// stands out most from their mean; of equals the brighter, then the last.
function shrunkScreen(picture, areaWidth, areaHeight, place) {
  const starts = (source, shown) => Array.from({ length: shown + 1 }, (_, i) => Math.floor((i * source) / shown));
  const columns = starts(picture.width, place.width), rows = starts(picture.height, place.height);
  const rgb = new Uint8Array(areaWidth * areaHeight * 3);
  const at = (x, y) => (y * picture.width + x) * 3;
  for (let j = 0; j < place.height; ++j) {
    const top = rows[j], bottom = Math.max(top + 1, rows[j + 1]);
    for (let i = 0; i < place.width; ++i) {
      const left = columns[i], right = Math.max(left + 1, columns[i + 1]);
      const n = (right - left) * (bottom - top);
      const sum = [0, 0, 0];
      for (let y = top; y < bottom; ++y)
        for (let x = left; x < right; ++x) for (let c = 0; c < 3; ++c) sum[c] += picture.rgb[at(x, y) + c];
      let chosen = 0, best = -1, light = -1;
      for (let y = top; y < bottom; ++y)
        for (let x = left; x < right; ++x) {
          const p = at(x, y);
          let d = 0, l = 0;
          for (let c = 0; c < 3; ++c) {
            d += Math.abs(picture.rgb[p + c] * n - sum[c]);
            l += picture.rgb[p + c];
          }
          if (d > best || (d === best && l >= light)) {
            best = d;
            light = l;
            chosen = p;
          }
        }
      const o = ((place.y + j) * areaWidth + place.x + i) * 3;
      for (let c = 0; c < 3; ++c) rgb[o + c] = picture.rgb[chosen + c];
    }
  }
  return { width: areaWidth, height: areaHeight, rgb, place };
}

// How far two pictures of one size differ: the largest difference of a
// colour channel, and the share of pixels off by more than `tolerance`.
export function compare(a, b, tolerance) {
  if (a.width !== b.width || a.height !== b.height) return { sameSize: false, worst: 255, share: 1 };
  let worst = 0, off = 0;
  for (let i = 0; i < a.width * a.height; ++i) {
    let d = 0;
    for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(a.rgb[i * 3 + c] - b.rgb[i * 3 + c]));
    worst = Math.max(worst, d);
    if (d > tolerance) ++off;
  }
  return { sameSize: true, worst, share: off / (a.width * a.height) };
}

export function samePicture(a, b) {
  return a.width === b.width && a.height === b.height && Buffer.compare(Buffer.from(a.rgb), Buffer.from(b.rgb)) === 0;
}

// Waits until the page's own pixels are `expected`'s.
export async function waitForPicture(page, expected, what, ms = 60000) {
  const until = Date.now() + ms;
  let last = null;
  while (Date.now() < until) {
    if (await page.evaluate(() => window.vorlenta?.state?.received?.picture > 0)) {
      last = await pagePicture(page);
      if (samePicture(last, expected)) return last;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the page never showed ${what}` + (last ? ` (it shows ${last.width} x ${last.height})` : ''));
}

// The program run headless with a key script, in a folder of its own.
export function runHeadless(args, cwd, display = ['--display', 'none']) {
  return new Promise((resolve) => {
    const child = spawn(VORLENTA, [...display, ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (code) => resolve({ code, stderr }));
  });
}

// One request; resolves with the status (101 for an accepted upgrade) and headers.
export function request(url, { path, host, origin, upgrade } = {}) {
  const target = new URL(url);
  const headers = {};
  if (host !== undefined) headers.Host = host;
  if (origin !== undefined) headers.Origin = origin;
  if (upgrade) {
    Object.assign(headers, { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                             'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' });
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: target.hostname, port: target.port, path: path ?? target.pathname, headers,
                               agent: false });
    req.on('response', (res) => {
      res.resume();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on('error', reject);
    req.end();
  });
}


// A browser and the program serving it, in a folder of their own, for one
// test: what started is cleaned up when the test ends, even if the next part
// could not start. `expected`: a folder of the test's own, removed with them.
export async function browserAndProgram(t, args, expected) {
  const session = { dir: tempDir(), browser: null, run: null };
  t.after(async () => {
    await session.browser?.close();
    session.run?.child.kill('SIGKILL');
    removeDir(session.dir);
    if (expected) removeDir(expected);
  });
  session.browser = await launchBrowser(tempDir('vorlenta_chromium_'));
  session.run = await startVorlenta(args, session.dir);
  return session;
}
