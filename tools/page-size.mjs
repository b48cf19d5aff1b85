#!/usr/bin/env node
// What the WebAssembly build's page weighs as a server sends it: each file
// of the folder as it is and gzip-compressed (as tools/serve-page.mjs and most
// static servers send it), and the sums. With --limit BYTES it fails
// (status 1) when the compressed sum is above that.
//   node tools/page-size.mjs [FOLDER] [--limit BYTES]      (build-web/page)
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';

const args = process.argv.slice(2);
let folder = 'build-web/page';
let limit = null;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--limit') limit = Number(args[++i]);
  else folder = args[i];
}
if (limit !== null && !(Number.isInteger(limit) && limit > 0)) {
  console.error('page-size: --limit takes a number of bytes');
  process.exit(2);
}

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? files(path) : entry.isFile() ? [path] : [];
  });
}

let list;
try {
  list = files(folder).sort();
} catch (error) {
  console.error(`page-size: cannot read ${folder}: ${error.message} (build the page first: tools/web.sh)`);
  process.exit(1);
}
if (!list.some((path) => path.endsWith('pc.wasm'))) {
  console.error(`page-size: ${folder} holds no pc.wasm: build the page first (tools/web.sh)`);
  process.exit(1);
}
let raw = 0, gzipped = 0;
const rows = list.map((path) => {
  const bytes = readFileSync(path);
  const packed = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gzipped += packed;
  return [relative(folder, path), bytes.length, packed];
});
const width = Math.max(...rows.map(([name]) => name.length), 'total'.length);
const line = (name, a, b) => console.log(`${name.padEnd(width)}  ${String(a).padStart(9)}  ${String(b).padStart(9)}`);
line('file', 'bytes', 'gzip');
for (const [name, a, b] of rows) line(name, a, b);
line('total', raw, gzipped);
if (limit !== null && gzipped > limit) {
  console.error(`page-size: the page is ${gzipped} bytes gzip-compressed, above the limit of ${limit}`);
  process.exit(1);
}
