// The PC inside the page: the WebAssembly build of the PC and the program
// (pc.js, pc.wasm), its main on a worker of its own, speaking the same
// messages as the web display's socket (transport.js says the members).
//
// The module needs SharedArrayBuffer, so the page must be cross-origin
// isolated: a server sends it with
//   Cross-Origin-Opener-Policy: same-origin
//   Cross-Origin-Embedder-Policy: require-corp
// Where that is missing, a service worker of the page's adds them
// (isolate.js; any static server on localhost or https will do then);
// where service workers are not there either (file:, plain http to another
// host, a browser that bypasses them), start() closes at once with a reason
// that says what the server must send.

// Where the program keeps its files; the page's downloads come from here.
export const HOME = '/home/web_user';
export const RECORDING = `${HOME}/vorlenta.keys`;
const SCRIPT = `${HOME}/script.keys`;
// The host's lines on standard error a page shows when the program ends.
const MOST_LINES_KEPT = 6;
// A key script the person picked waits here while the page loads again.
export const PICKED_SCRIPT = 'vorlenta-script';

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.appendChild(script);
  });
}

// The program's command line from the page's address: ?keys=SCRIPT (a key
// script as --keys takes it), &threads=N (render threads), &vbe=, &modes=,
// &memory= (the PC's options); a script the person picked (`scriptText`)
// goes in as --keys-file, and a recording is always made.
export function commandLine(params, scriptText) {
  const args = ['--display', 'web', '--record', RECORDING];
  for (const name of ['vbe', 'modes', 'memory']) {
    const value = params.get(name);
    if (value !== null) args.push(`--${name}`, value);
  }
  if (scriptText !== null) args.push('--keys-file', SCRIPT);
  else if (params.get('keys') !== null) args.push('--keys', params.get('keys'));
  return args;
}

// Where the server leaves the isolation headers out, a service worker of
// the page's (isolate.js) adds them: true when the page is about to load
// again under it. Once only, so a browser that still will not isolate the
// page gets the notice instead of a loop.
const ISOLATE_TRIED = 'vorlenta-isolate-tried';
async function isolate(scriptText) {
  if (!('serviceWorker' in navigator) || !self.isSecureContext) return false;
  if (sessionStorage.getItem(ISOLATE_TRIED) !== null) {
    sessionStorage.removeItem(ISOLATE_TRIED);
    return false;
  }
  try {
    await navigator.serviceWorker.register('isolate.js');
    await navigator.serviceWorker.ready;
  } catch {
    return false;
  }
  sessionStorage.setItem(ISOLATE_TRIED, '1');
  if (scriptText !== null) sessionStorage.setItem(PICKED_SCRIPT, scriptText);
  window.location.reload();
  return true;
}

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

export class PcTransport {
  // `params`: the page's URLSearchParams; `scriptText`: a key script to
  // replay, or null.
  constructor(params, scriptText = null) {
    this.params = params;
    this.scriptText = scriptText;
    this.module = null;
    this.pending = [];   // what the page sent before the PC was up
    this.said = [];      // the host's last lines on its standard error
  }

  async start({ onMessage, onClose }) {
    if (!self.crossOriginIsolated) {
      if (await isolate(this.scriptText)) return;  // the page loads again, isolated
      onClose({
        code: 0,
        reason:
          'This page runs the PC in your browser and needs a server that sends ' +
          '"Cross-Origin-Opener-Policy: same-origin" and "Cross-Origin-Embedder-Policy: require-corp".',
      });
      return;
    }
    sessionStorage.removeItem(ISOLATE_TRIED);
    try {
      const [font] = await Promise.all([fetchBytes('font/default8x16.psf'), loadScript('pc.js')]);
      const threads = this.params.get('threads');
      const scriptText = this.scriptText;
      this.module = await self.VorlentaPc({
        arguments: commandLine(this.params, scriptText),
        onPcMessage: onMessage,
        thisProgram: 'vorlenta',
        print: (text) => console.log(text),
        printErr: (text) => {
          console.warn(text);
          this.said.push(text);
          if (this.said.length > MOST_LINES_KEPT) this.said.shift();
        },
        preRun: [
          (module) => {
            const fs = module.FS;
            fs.mkdirTree('/font');
            fs.writeFile('/font/default8x16.psf', font);
            // The program's current folder: its dump goes here.
            fs.chdir(HOME);
            if (threads !== null) module.ENV.VORLENTA_THREADS = threads;
            if (scriptText !== null) fs.writeFile(SCRIPT, scriptText);
          },
        ],
      });
    } catch (error) {
      onClose({ code: 0, reason: `The PC could not be started: ${error.message ?? error}` });
      return;
    }
    for (const bytes of this.pending) this.deliver(bytes);
    this.pending = [];
  }

  send(bytes) {
    if (!this.module) {
      this.pending.push(bytes);
      return;
    }
    this.deliver(bytes);
  }

  deliver(bytes) {
    // ccall copies through the module's own view of memory, which follows its growth.
    this.module.ccall('vorlenta_page_input', null, ['array', 'number'], [bytes, bytes.length]);
  }

  // A file of the program's, or null when it has none of that name.
  file(path) {
    if (!this.module) return null;
    try {
      return this.module.FS.readFile(path.startsWith('/') ? path : `${HOME}/${path}`);
    } catch {
      return null;
    }
  }
}
