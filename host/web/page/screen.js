// The PC's screen on a canvas, drawn as the window draws it.
//
// The picture keeps the shape a monitor gave it (320 x 200 and 640 x 400
// filled a 4:3 screen; the other modes have square pixels), as large as the
// canvas holds, centred on black. It is first repeated a whole number of
// times in each direction, to at least the size it is shown at, and that is
// then filtered linearly down: every source row and column covers the same
// number of device pixels to within one, so a one-pixel line stays bright.
// Shrunk (1280 x 1024 in a smaller tab), each device pixel shows the one of
// the pixels it covers that stands out most from their mean, so a one-pixel
// line (the zoom cursor) keeps its colour instead of blending into grey.
// The text cursor blinks as the adapter blinks it; the picture a screenshot
// takes never shows it, as the program's own shot: does not.

const RETRACE_HZ = 70;
const CURSOR_BLINK_HALF_MS = (16 * 1000) / RETRACE_HZ;

// The number of rows a monitor showed `height` lines of `width` pixels as.
export function shownHeight(width, height) {
  return height * 4 < width * 3 ? Math.floor((width * 3) / 4) : height;
}

// Where a picture goes in an area: its monitor shape, as large as fits, centred.
export function fitPicture(width, height, areaWidth, areaHeight) {
  if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return { x: 0, y: 0, width: 0, height: 0 };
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

// "Vorlenta — 640 × 480, 256 colours — F11 full screen, F12 screenshot".
export function titleOf(picture) {
  const mode = `${picture.modeWidth} × ${picture.modeHeight}` + (picture.text ? ' text' : ', 256 colours');
  return `Vorlenta — ${mode} — F11 full screen, F12 screenshot`;
}

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.source = document.createElement('canvas');      // the picture at its own size, cursor included
    this.sourceContext = this.source.getContext('2d', { alpha: false });
    this.repeated = document.createElement('canvas');    // ... repeated a whole number of times
    this.repeatedContext = this.repeated.getContext('2d', { alpha: false });
    this.picture = null;       // { text, modeWidth, modeHeight, width, height, pixels, palette, cursor }
    this.image = null;         // the picture in its colours, without the cursor
    this.colours = new Uint32Array(256);
    this.drawPending = false;
    this.whole = true;         // everything must be drawn again
    this.changed = null;       // the part of the source canvas to bring up to date
    this.cursorOn = false;
    this.blinkTimer = 0;
    this.onPicture = null;     // called with the picture whenever the mode changes
    new ResizeObserver(() => {
      this.whole = true;
      this.schedule();
    }).observe(canvas);
  }

  // A message of the picture protocol, decoded (protocol.js).
  apply(message) {
    if (message.kind === 'picture') {
      this.picture = message;
      this.setPalette(message.palette);
      this.image = new ImageData(message.width, message.height);
      this.fill(0, message.pixels, 0, message.width * message.height);
      this.source.width = message.width;
      this.source.height = message.height;
      this.whole = true;
      if (this.onPicture) this.onPicture(message);
    } else if (this.picture) {
      const picture = this.picture;
      if (message.cursor) {
        this.touch(picture.cursor);
        picture.cursor = message.cursor;
        this.touch(picture.cursor);
      }
      if (message.palette) {
        picture.palette = message.palette;
        this.setPalette(message.palette);
        this.fill(0, picture.pixels, 0, picture.width * picture.height);
        this.whole = true;
      }
      for (const run of message.runs) {
        const at = run.y * picture.width + run.x;
        picture.pixels.set(run.pixels, at);
        this.fill(at, run.pixels, 0, run.pixels.length);
        this.touch({ x: run.x, y: run.y, width: run.pixels.length, height: 1 });
      }
    }
    this.blink();
    this.schedule();
  }

  // A PNG of the PC's own pixels at their own size, as shot: writes it.
  png() {
    const canvas = document.createElement('canvas');
    canvas.width = this.picture.width;
    canvas.height = this.picture.height;
    canvas.getContext('2d').putImageData(this.image, 0, 0);
    return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  }

  setPalette(palette) {
    const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    for (let i = 0; i < 256; ++i) {
      const r = palette[i * 3], g = palette[i * 3 + 1], b = palette[i * 3 + 2];
      this.colours[i] = little ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
    }
  }

  // Colours `count` indices from `from[start]` on into the image at pixel `at`.
  fill(at, from, start, count) {
    const out = new Uint32Array(this.image.data.buffer);
    for (let i = 0; i < count; ++i) out[at + i] = this.colours[from[start + i]];
  }

  touch(rect) {
    if (!rect || rect.width <= 0 || rect.height <= 0) return;
    if (!this.changed) {
      this.changed = { ...rect };
      return;
    }
    const c = this.changed;
    const right = Math.max(c.x + c.width, rect.x + rect.width), bottom = Math.max(c.y + c.height, rect.y + rect.height);
    c.x = Math.min(c.x, rect.x);
    c.y = Math.min(c.y, rect.y);
    c.width = right - c.x;
    c.height = bottom - c.y;
  }

  // The cursor's half-periods follow the clock, as the window's do.
  blink() {
    clearTimeout(this.blinkTimer);
    const cursor = this.picture && this.picture.text ? this.picture.cursor : null;
    if (!cursor || cursor.width === 0) {
      if (this.cursorOn) this.touch(cursor);
      this.cursorOn = false;
      return;
    }
    const now = performance.now();
    const on = Math.floor(now / CURSOR_BLINK_HALF_MS) % 2 === 0;
    if (on !== this.cursorOn) {
      this.cursorOn = on;
      this.touch(cursor);
      this.schedule();
    }
    const next = (Math.floor(now / CURSOR_BLINK_HALF_MS) + 1) * CURSOR_BLINK_HALF_MS - now;
    this.blinkTimer = setTimeout(() => this.blink(), Math.max(1, next));
  }

  schedule() {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      this.drawPending = false;
      this.draw();
    });
  }

  draw() {
    const picture = this.picture;
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      this.whole = true;
    }
    if (!picture) return;
    const place = fitPicture(picture.width, picture.height, width, height);
    const kx = Math.max(1, Math.ceil(place.width / picture.width));
    const ky = Math.max(1, Math.ceil(place.height / picture.height));
    if (this.repeated.width !== picture.width * kx || this.repeated.height !== picture.height * ky) {
      this.repeated.width = picture.width * kx;
      this.repeated.height = picture.height * ky;
      this.whole = true;
    }
    let part = this.whole ? { x: 0, y: 0, width: picture.width, height: picture.height } : this.changed;
    this.changed = null;
    if (!part) return;
    const context = this.context;
    if (this.whole) {
      context.fillStyle = '#000';
      context.fillRect(0, 0, width, height);
    }
    if (place.width <= picture.width && place.height <= picture.height &&
        (place.width < picture.width || place.height < picture.height)) {
      this.drawShrunk(place, part);
      this.whole = false;
      return;
    }
    this.sourceContext.putImageData(this.image, 0, 0, part.x, part.y, part.width, part.height);
    const cursor = picture.cursor;
    if (picture.text && this.cursorOn && cursor && cursor.width > 0) {
      const p = picture.palette, i = cursor.index * 3;
      this.sourceContext.fillStyle = `rgb(${p[i]}, ${p[i + 1]}, ${p[i + 2]})`;
      this.sourceContext.fillRect(cursor.x, cursor.y, cursor.width, cursor.height);
    }
    // Sharp first, then filtered: the whole-number repeat keeps every pixel square.
    this.repeatedContext.imageSmoothingEnabled = false;
    this.repeatedContext.drawImage(this.source, part.x, part.y, part.width, part.height,
                                   part.x * kx, part.y * ky, part.width * kx, part.height * ky);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'low';
    context.drawImage(this.repeated, place.x, place.y, place.width, place.height);
    this.whole = false;
  }

  // The device pixels whose boxes reach into the changed part, each the
  // covered pixel farthest from their mean (against the sums, so a rounded
  // mean favours no side); of equals the brighter, then the last.
  drawShrunk(place, part) {
    const picture = this.picture;
    const key = `${picture.width}x${picture.height}@${place.width}x${place.height}`;
    if (this.startsKey !== key) {
      const starts = (source, shown) => Array.from({ length: shown + 1 }, (_, i) => Math.floor((i * source) / shown));
      this.columnStarts = starts(picture.width, place.width);
      this.rowStarts = starts(picture.height, place.height);
      this.startsKey = key;
    }
    const reach = (starts, from, count) => {
      let first = -1, last = -1;
      for (let i = 0; i + 1 < starts.length; ++i) {
        const end = Math.max(starts[i] + 1, starts[i + 1]);
        if (end <= from || starts[i] >= from + count) continue;
        if (first < 0) first = i;
        last = i;
      }
      return [first, last];
    };
    const [x0, x1] = reach(this.columnStarts, part.x, part.width);
    const [y0, y1] = reach(this.rowStarts, part.y, part.height);
    if (x0 < 0 || y0 < 0) return;
    const out = new ImageData(x1 - x0 + 1, y1 - y0 + 1);
    const src = this.image.data, dst = out.data, stride = picture.width * 4;
    const cursor = picture.text && this.cursorOn && picture.cursor && picture.cursor.width > 0 ? picture.cursor : null;
    const cursorColour = cursor ? picture.palette.subarray(cursor.index * 3, cursor.index * 3 + 3) : null;
    const colourAt = (x, y) => {
      if (cursor && x >= cursor.x && x < cursor.x + cursor.width && y >= cursor.y && y < cursor.y + cursor.height)
        return cursorColour;
      const at = y * stride + x * 4;
      return src.subarray(at, at + 3);
    };
    for (let j = y0; j <= y1; ++j) {
      const top = this.rowStarts[j], bottom = Math.max(top + 1, this.rowStarts[j + 1]);
      for (let i = x0; i <= x1; ++i) {
        const left = this.columnStarts[i], right = Math.max(left + 1, this.columnStarts[i + 1]);
        const n = (right - left) * (bottom - top);
        let r = 0, g = 0, b = 0;
        for (let y = top; y < bottom; ++y)
          for (let x = left; x < right; ++x) {
            const c = colourAt(x, y);
            r += c[0];
            g += c[1];
            b += c[2];
          }
        let chosen = null, bestDistance = -1, bestLight = -1;
        for (let y = top; y < bottom; ++y)
          for (let x = left; x < right; ++x) {
            const c = colourAt(x, y);
            const d = Math.abs(c[0] * n - r) + Math.abs(c[1] * n - g) + Math.abs(c[2] * n - b);
            const light = c[0] + c[1] + c[2];
            if (d > bestDistance || (d === bestDistance && light >= bestLight)) {
              bestDistance = d;
              bestLight = light;
              chosen = c;
            }
          }
        const o = ((j - y0) * out.width + (i - x0)) * 4;
        dst[o] = chosen[0];
        dst[o + 1] = chosen[1];
        dst[o + 2] = chosen[2];
        dst[o + 3] = 255;
      }
    }
    this.context.putImageData(out, place.x + x0, place.y + y0);
  }
}
