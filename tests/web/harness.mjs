// What the browser tests share: the real program started with the web
// display, Debian's chromium through puppeteer-core, PNG pictures and the
// text screen read back from the PC's own pixels.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';
import { gunzipSync, inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

export const VORLENTA = process.env.VORLENTA_BIN ?? join(import.meta.dirname ?? '.', '../../build/vorlenta');
const FONT = '/usr/share/consolefonts/default8x16.psf.gz';

export function tempDir(name = 'vorlenta_web_') {
  return mkdtempSync(join(tmpdir(), name));
}

export function removeDir(dir) {
  if (!process.env.VORLENTA_E2E_KEEP) rmSync(dir, { recursive: true, force: true });
}

// The program with the web display, in `cwd`; resolves once it has printed
// the page's address.
export function startVorlenta(args, cwd) {
  const child = spawn(VORLENTA, ['--display', 'web', ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, stdout: '', stderr: '', url: null };
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stdout.on('data', (d) => (run.stdout += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${run.stderr}`)), 20000);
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

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

// A headless chromium of its own, with an empty profile.
export async function launchBrowser(profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args, defaultViewport: null, pipe: true });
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
