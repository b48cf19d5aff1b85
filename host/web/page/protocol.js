// The picture protocol between the PC and the page (the host's
// host/web/web_frames.h says it byte by byte): binary messages,
// little-endian. Whatever carries them (transport.js) only moves bytes.

const PICTURE = 1;
const UPDATE = 2;
const TEXT_FLAG = 0x01;
const PALETTE_FLAG = 0x01;
const CURSOR_FLAG = 0x02;
const PALETTE_BYTES = 768;
const CURSOR_BYTES = 9;
const KEYS_INPUT = 1;
const LOCKS_INPUT = 2;

function readCursor(view, at) {
  return {
    x: view.getUint16(at, true),
    y: view.getUint16(at + 2, true),
    width: view.getUint16(at + 4, true),
    height: view.getUint16(at + 6, true),
    index: view.getUint8(at + 8),
  };
}

// An ArrayBuffer from the PC as { kind: 'picture', ... } or { kind: 'update', ... };
// null for one this page does not know.
export function decode(buffer) {
  const view = new DataView(buffer);
  const bytes = new Uint8Array(buffer);
  const kind = view.getUint8(0);
  if (kind === PICTURE) {
    const width = view.getUint16(6, true), height = view.getUint16(8, true);
    let at = 10;
    const palette = bytes.slice(at, at + PALETTE_BYTES);
    at += PALETTE_BYTES;
    const cursor = readCursor(view, at);
    at += CURSOR_BYTES;
    return {
      kind: 'picture',
      text: (view.getUint8(1) & TEXT_FLAG) !== 0,
      modeWidth: view.getUint16(2, true),
      modeHeight: view.getUint16(4, true),
      width,
      height,
      palette,
      cursor,
      pixels: bytes.slice(at, at + width * height),
    };
  }
  if (kind === UPDATE) {
    const flags = view.getUint8(1);
    let at = 2;
    const update = { kind: 'update', palette: null, cursor: null, runs: [] };
    if (flags & PALETTE_FLAG) {
      update.palette = bytes.slice(at, at + PALETTE_BYTES);
      at += PALETTE_BYTES;
    }
    if (flags & CURSOR_FLAG) {
      update.cursor = readCursor(view, at);
      at += CURSOR_BYTES;
    }
    const count = view.getUint32(at, true);
    at += 4;
    for (let i = 0; i < count; ++i) {
      const y = view.getUint16(at, true), x = view.getUint16(at + 2, true), length = view.getUint16(at + 4, true);
      at += 6;
      update.runs.push({ y, x, pixels: bytes.subarray(at, at + length) });
      at += length;
    }
    return update;
  }
  return null;
}

// Set-1 scan codes for the PC's keyboard.
export function keysMessage(codes) {
  return Uint8Array.of(KEYS_INPUT, ...codes);
}

// The host keyboard's lock lights, for the PC's BIOS to follow.
export function locksMessage(capsLock, numLock) {
  return Uint8Array.of(LOCKS_INPUT, capsLock ? 1 : 0, numLock ? 1 : 0);
}
