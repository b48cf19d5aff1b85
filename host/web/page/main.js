// The page: the PC's screen (screen.js), its keyboard (keys.js) and the way
// to the PC (transport.js: the program that served the page; or
// pc_transport.js: the PC in the page itself, in the WebAssembly build's
// copy of this page), put together.
import { decode, keysMessage, locksMessage } from './protocol.js';
import { Keyboard, HOST_KEYS, ctrlBreakBytes } from './keys.js';
import { Screen, titleOf } from './screen.js';
import { SocketTransport, pageSocketUrl } from './transport.js';

const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const notice = document.getElementById('notice');
const status = document.getElementById('status');
const screen = new Screen(canvas);
const keyboard = new Keyboard();
const inPage = document.documentElement.dataset.pc === 'in-page';
const pageParams = new URLSearchParams(window.location.search);
const pageTransport = inPage ? await import('./pc_transport.js') : null;
// A key script the person picked: the page loads again and replays it.
const SCRIPT_KEY = pageTransport?.PICKED_SCRIPT;
const pickedScript = inPage ? sessionStorage.getItem(SCRIPT_KEY) : null;
if (pickedScript !== null) sessionStorage.removeItem(SCRIPT_KEY);
const transport = inPage
  ? new pageTransport.PcTransport(pageParams, pickedScript)
  : new SocketTransport(pageSocketUrl(window.location));

// What the page knows, for anyone who looks (the tests do).
const state = {
  role: null, ended: null, lost: false, received: { picture: 0, update: 0 }, messages: 0, bytes: [], files: {},
};
window.vorlenta = {
  state,
  png: () => screen.png(),
  // In the page's own PC: a file of the program's (its dump, the recording), or null.
  file: (name) => (inPage ? transport.file(name) : null),
};

let locksSent = false;      // the lock lights go to the PC with the first key after focus
let screenshots = 0;

function say(text) {
  status.textContent = text;
}

function show(text) {
  notice.textContent = text;
  notice.hidden = !text;
}

function send(codes) {
  if (state.role !== 'driver' || state.ended !== null || codes.length === 0) return;
  transport.send(keysMessage(codes));
}

function onNote(note) {
  if (note.type === 'role') {
    state.role = note.role;
    if (note.role === 'driver') {
      say('Connected: type on the screen to use the viewer');
      show('');
      canvas.focus();
    } else {
      say('Another tab drives the viewer: this one only shows its screen');
    }
  } else if (note.type === 'file') {
    state.files[note.name] = note.size;
    offer(note.name);
  } else if (note.type === 'ended' || (note.type === 'exit' && state.ended === null)) {
    // 'exit': the PC in the page is over, even where the program never started.
    state.ended = note.status ?? -1;
    const how = note.status === undefined ? '' : ` with status ${note.status}`;
    say('The program has ended');
    // What the host said (a refused option, a run-time error), as a terminal would show it.
    const said = inPage && note.status !== 0 ? transport.said.join('\n') : '';
    show(`Vorlenta has ended${how}. ` + (inPage ? 'Reload the page to start it again.' : 'This tab can be closed.') +
      (said ? `\n\n${said}` : ''));
    document.title = 'Vorlenta — ended';
  }
}

screen.onPicture = (picture) => {
  if (state.ended === null) document.title = titleOf(picture);
};

if (inPage) say('Starting the PC…');
transport.start({
  onMessage(data) {
    if (typeof data === 'string') {
      onNote(JSON.parse(data));
      return;
    }
    const message = decode(data);
    if (!message) return;
    state.received[message.kind] += 1;
    state.messages += 1;
    state.bytes.push([message.kind, data.byteLength]);
    if (state.bytes.length > 64) state.bytes.shift();
    screen.apply(message);
  },
  onClose(why) {
    if (state.ended !== null) return;
    state.lost = true;
    say(inPage ? 'The PC is not running' : 'Disconnected');
    show(why.code === 1006 || !why.reason ? 'The connection to Vorlenta was lost.' : why.reason);
  },
});

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch(() => {});
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function screenshot() {
  if (!screen.picture) return;
  download(await screen.png(), `vorlenta-${String(++screenshots).padStart(3, '0')}.png`);
}

// A file of the program's as a download: its dump once written, the recording.
const DOWNLOADS = { 'MandData.txt': 'dump-download', 'vorlenta.keys': 'recording-download' };
function offer(name) {
  const button = document.getElementById(DOWNLOADS[name] ?? '');
  if (button) button.hidden = false;
}
function downloadFile(name) {
  const bytes = transport.file(name);
  if (bytes === null) {
    say(`${name} is not there`);
    return;
  }
  download(new Blob([bytes], { type: 'text/plain' }), name);
  canvas.focus();
}

const hostActions = { fullscreen: toggleFullScreen, screenshot };

document.addEventListener('keydown', (event) => {
  const action = HOST_KEYS[event.code];
  if (action) {
    event.preventDefault();
    if (!event.repeat) hostActions[action]();
    return;
  }
  const codes = keyboard.press(event.code, event.repeat);
  if (codes === null) return;
  event.preventDefault();
  if (!locksSent && state.role === 'driver') {
    locksSent = true;
    transport.send(locksMessage(event.getModifierState('CapsLock'), event.getModifierState('NumLock')));
  }
  send(codes);
});

document.addEventListener('keyup', (event) => {
  if (HOST_KEYS[event.code]) {
    event.preventDefault();
    return;
  }
  const codes = keyboard.release(event.code);
  if (codes === null) return;
  event.preventDefault();
  send(codes);
});

function letGo() {
  send(keyboard.releaseAll());
  locksSent = false;
}
window.addEventListener('blur', letGo);
document.addEventListener('visibilitychange', () => {
  if (document.hidden) letGo();
});

document.getElementById('break').addEventListener('click', () => {
  send(ctrlBreakBytes());
  canvas.focus();
});
document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
document.getElementById('screenshot').addEventListener('click', screenshot);
canvas.addEventListener('pointerdown', () => canvas.focus());

if (inPage) {
  for (const element of document.querySelectorAll('[data-in-page]')) element.hidden = false;
  for (const [name, id] of Object.entries(DOWNLOADS)) {
    document.getElementById(id).addEventListener('click', () => downloadFile(name));
  }
  const picker = document.getElementById('script-file');
  picker.addEventListener('change', async () => {
    const file = picker.files[0];
    if (!file) return;
    sessionStorage.setItem(SCRIPT_KEY, await file.text());
    window.location.reload();
  });
}
