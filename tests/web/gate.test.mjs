// Who the page's server answers: the run's token, the address it is bound
// to, the page's own origin; the answers' headers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as h from './harness.mjs';

const { request } = h;


test('the server answers only the token, its own address and the page itself', async (t) => {
  const dir = h.tempDir();
  const run = await h.startVorlenta([], dir);
  t.after(() => {
    run.child.kill('SIGKILL');
    h.removeDir(dir);
  });
  const url = new URL(run.url);
  const token = url.pathname.split('/')[1];
  const own = `${url.hostname}:${url.port}`;

  const page = await request(run.url);
  assert.equal(page.status, 200);
  assert.match(page.headers['content-security-policy'], /default-src 'none'; script-src 'self';/);
  assert.equal(page.headers['x-content-type-options'], 'nosniff');
  assert.equal(page.headers['referrer-policy'], 'no-referrer');

  const cases = [
    ['no token', { path: '/' }, 404],
    ['the page file without the token', { path: '/index.html' }, 404],
    ['a wrong token', { path: `/${token.replace(/^./, (c) => (c === '0' ? '1' : '0'))}/` }, 404],
    ['a path out of the page', { path: `/${token}/../../etc/passwd` }, 404],
    ['a foreign Host (DNS rebinding)', { host: `attacker.example:${url.port}` }, 421],
    ['the socket from a foreign Origin', { path: `/${token}/socket`, origin: 'http://attacker.example', upgrade: true }, 403],
    ['the socket without an Origin', { path: `/${token}/socket`, upgrade: true }, 403],
    ['the socket from the page', { path: `/${token}/socket`, origin: `http://${own}`, upgrade: true }, 101],
  ];
  for (const [name, options, status] of cases) {
    const answer = await request(run.url, options);
    assert.equal(answer.status, status, name);
  }
  assert.equal(run.child.exitCode, null, 'the program runs on');

  // A port in use is refused before the PC starts.
  const other = h.tempDir();
  const refused = await h.runHeadless([], other, ['--display', 'web', '--web-port', url.port]);
  assert.equal(refused.code, 2);
  assert.match(refused.stderr, new RegExp(`--display web: cannot listen on 127\\.0\\.0\\.1:${url.port}: Address already in use`));
  h.removeDir(other);
});

test('--web-open hands the address to xdg-open', async (t) => {
  const dir = h.tempDir();
  const bin = join(dir, 'bin');
  mkdirSync(bin);
  // A stand-in that notes what it was asked to open.
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$*" > "${join(dir, 'opened')}"\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const run = await h.startVorlenta(['--web-open'], dir, { ...process.env, PATH: `${bin}:${process.env.PATH}` });
  t.after(() => {
    run.child.kill('SIGKILL');
    h.removeDir(dir);
  });
  for (let i = 0; i < 100 && !existsSync(join(dir, 'opened')); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal(readFileSync(join(dir, 'opened'), 'utf8'), run.url);
});
