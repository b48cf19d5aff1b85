// The page's keyboard: KeyboardEvent.code to set-1 bytes (the page's own
// module, run here as it is, with no browser).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Keyboard, pcKey, ctrlBreakBytes, HOST_KEYS } from '../../host/web/page/keys.js';

test('codes turn into set-1 make and break bytes, whatever the layout', () => {
  const cases = [
    ['KeyA', [0x1e], [0x9e]],
    ['KeyQ', [0x10], [0x90]],     // the key's place: a French keyboard's A
    ['Digit1', [0x02], [0x82]],
    ['ShiftLeft', [0x2a], [0xaa]],
    ['ShiftRight', [0x36], [0xb6]],
    ['ArrowUp', [0xe0, 0x48], [0xe0, 0xc8]],
    ['Numpad8', [0x48], [0xc8]],
    ['NumpadEnter', [0xe0, 0x1c], [0xe0, 0x9c]],
    ['ControlRight', [0xe0, 0x1d], [0xe0, 0x9d]],
    ['F10', [0x44], [0xc4]],
  ];
  for (const [code, make, release] of cases) {
    const keyboard = new Keyboard();
    assert.deepEqual(keyboard.press(code, false), make, code);
    assert.deepEqual(keyboard.press(code, true), make, `${code} repeats`);
    assert.deepEqual(keyboard.release(code), release, code);
    assert.deepEqual(keyboard.release(code), [], `${code} released twice`);
  }
  for (const code of ['MetaLeft', 'ContextMenu', 'IntlBackslash', 'F13', 'AudioVolumeUp'])
    assert.equal(pcKey(code), null, code);
  assert.deepEqual(Object.keys(HOST_KEYS).sort(), ['F11', 'F12', 'PrintScreen']);
});

test('Pause with Ctrl down is Break; neither repeats; a lost focus lets go', () => {
  const keyboard = new Keyboard();
  assert.deepEqual(keyboard.press('Pause', false), [0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5]);
  assert.deepEqual(keyboard.press('Pause', true), []);
  assert.deepEqual(keyboard.release('Pause'), []);
  keyboard.press('ControlLeft', false);
  assert.deepEqual(keyboard.press('Pause', false), [0xe0, 0x46]);
  assert.deepEqual(keyboard.press('Pause', true), []);
  keyboard.press('ShiftLeft', false);
  assert.deepEqual(keyboard.releaseAll().sort(), [0x9d, 0xaa, 0xe0, 0xc6].sort());
  assert.deepEqual(keyboard.releaseAll(), []);
  assert.deepEqual(ctrlBreakBytes(), [0x1d, 0xe0, 0x46, 0xe0, 0xc6, 0x9d]);
});
