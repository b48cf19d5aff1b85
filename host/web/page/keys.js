// The page's keyboard: KeyboardEvent.code (the key's place on the keyboard,
// whatever the layout) turned into the set-1 bytes of the PC keyboard, as
// the window turns its scancodes.
//
// A press sends the key's make bytes, the browser's key repeat sends them
// again (the keyboard's typematic repeat), a release sends the break bytes.
// Pause pressed while a Ctrl key is down is the Break key; neither repeats.
// Keys the PC keyboard lacks (the OS and menu keys, the 102nd key, F13 and
// up, media keys) send nothing. F11, F12 and PrintScreen are the page's own.

const E0 = 0xe0;
const RELEASE = 0x80;

// Keys with one byte.
const PLAIN = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
  Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e,
  Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
  KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a, BracketRight: 0x1b, Enter: 0x1c,
  ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23,
  KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a,
  Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d, KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32,
  Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38,
  Space: 0x39, CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41,
  F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48,
  Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b, Numpad5: 0x4c, Numpad6: 0x4d, NumpadAdd: 0x4e,
  Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53,
};

// Grey keys: E0 and a byte.
const GREY = {
  NumpadEnter: 0x1c, ControlRight: 0x1d, NumpadDivide: 0x35, AltRight: 0x38, Home: 0x47, ArrowUp: 0x48,
  PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f, ArrowDown: 0x50, PageDown: 0x51,
  Insert: 0x52, Delete: 0x53,
};

const BREAK = { make: [E0, 0x46], release: [E0, 0x46 | RELEASE], repeats: false };
const PAUSE = { make: [0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5], release: [], repeats: false };

// The page's own keys, which the PC never sees.
export const HOST_KEYS = { F11: 'fullscreen', F12: 'screenshot', PrintScreen: 'screenshot' };

// The PC key at a KeyboardEvent.code: its make and break bytes; null for none.
export function pcKey(code) {
  if (code in PLAIN) return { make: [PLAIN[code]], release: [PLAIN[code] | RELEASE], repeats: true };
  if (code in GREY) return { make: [E0, GREY[code]], release: [E0, GREY[code] | RELEASE], repeats: true };
  if (code === 'Pause') return PAUSE;
  return null;
}

// What Ctrl+Break sends: the button's keys.
export function ctrlBreakBytes() {
  return [PLAIN.ControlLeft, ...BREAK.make, ...BREAK.release, PLAIN.ControlLeft | RELEASE];
}

export class Keyboard {
  constructor() {
    this.held = new Map();  // code -> the key it pressed
  }

  // The bytes for a key going down (repeat: the browser's key repeat); null
  // for a key the PC has not.
  press(code, repeat) {
    let key = pcKey(code);
    if (!key) return null;
    // Pause with Ctrl down is the Break key, as the keyboard itself decides.
    if (key === PAUSE && (this.held.has('ControlLeft') || this.held.has('ControlRight'))) key = BREAK;
    if (repeat && !key.repeats) return [];
    this.held.set(code, key);
    return key.make;
  }

  // The bytes for a key going up; nothing for a key not held.
  release(code) {
    const key = this.held.get(code);
    if (!key) return pcKey(code) ? [] : null;
    this.held.delete(code);
    return key.release;
  }

  // Every key still down goes up, so that the PC sees no modifier stuck
  // down after the page loses the keyboard.
  releaseAll() {
    const bytes = [];
    for (const key of this.held.values()) bytes.push(...key.release);
    this.held.clear();
    return bytes;
  }
}
