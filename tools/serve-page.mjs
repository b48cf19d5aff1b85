#!/usr/bin/env node
// Serves the WebAssembly build's page (build-web/page/, or the folder given)
// on 127.0.0.1, with the headers the page needs and nothing else: it runs
// the PC on shared memory, which a browser gives only to a cross-origin
// isolated page, so every answer carries
//   Cross-Origin-Opener-Policy: same-origin
//   Cross-Origin-Embedder-Policy: require-corp
// (Without them the page's service worker adds them, where a browser allows
// one; this server does not rely on that.) Files go gzip-compressed to a browser that takes it, as most static
// servers send them. Usage: node tools/serve-page.mjs [FOLDER] [--port N]
import http from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

export const ISOLATION_HEADERS = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.keys': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.psf': 'application/octet-stream',
};

// A server for `folder`; `isolated: false` leaves the isolation headers out
// (to show what the page says without them). Resolves to { server, url }.
export function servePage(folder, { port = 0, isolated = true } = {}) {
  const root = resolve(folder);
  const server = http.createServer(async (request, response) => {
    const send = (status, body, headers = {}) => {
      response.writeHead(status, { ...(isolated ? ISOLATION_HEADERS : {}), 'Cache-Control': 'no-cache', ...headers });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return send(405, 'only GET and HEAD\n');
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      return send(400, 'bad address\n');
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) return send(404, 'not found\n');
    try {
      if (!(await stat(file)).isFile()) return send(404, 'not found\n');
      let body = await readFile(file);
      const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
      if (/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
        body = gzipSync(body, { level: 9 });
        headers['Content-Encoding'] = 'gzip';
      }
      headers['Content-Length'] = body.length;
      send(200, body, headers);
    } catch {
      send(404, 'not found\n');
    }
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  let folder = fileURLToPath(new URL('../build-web/page/', import.meta.url));
  let port = 8080;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--port') port = Number(args[++i]);
    else folder = args[i];
  }
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('serve-page: --port takes a number from 0 to 65535');
    process.exit(2);
  }
  try {
    if (!(await stat(join(folder, 'pc.wasm'))).isFile()) throw new Error();
  } catch {
    console.error(`serve-page: ${folder} holds no pc.wasm: build the page first (tools/web.sh)`);
    process.exit(1);
  }
  const { url } = await servePage(folder, { port }).catch((error) => {
    console.error(`serve-page: cannot listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
  console.error(`serve-page: the page is at ${url} (Ctrl-C stops)`);
}
