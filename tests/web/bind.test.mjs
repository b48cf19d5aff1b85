// Where the page's server listens: the loopback address only, unless asked
// for another, with a warning. Run by in_netns.sh, in a network namespace
// whose other address is 192.0.2.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const { request } = h;

const OTHER = '192.0.2.1';
const inNamespace = process.env.VORLENTA_IN_NETNS === '1';

async function started(t, args) {
  const dir = h.tempDir();
  const run = await h.startVorlenta(args, dir);
  t.after(() => {
    run.child.kill('SIGKILL');
    h.removeDir(dir);
  });
  return run;
}

function at(url, address) {
  const u = new URL(url);
  u.hostname = address;
  return u.href;
}

test('by default only the loopback address answers', { skip: !inNamespace && 'not in in_netns.sh' }, async (t) => {
  const run = await started(t, []);
  assert.doesNotMatch(run.stderr, /warning/);
  assert.equal((await request(run.url)).status, 200);
  await assert.rejects(request(at(run.url, OTHER), { host: `${OTHER}:${new URL(run.url).port}` }),
                       { code: 'ECONNREFUSED' });
});

test('another address only when asked, with a warning', { skip: !inNamespace && 'not in in_netns.sh' }, async (t) => {
  const run = await started(t, ['--web-address', OTHER]);
  assert.match(run.stderr, /warning: listening on 192\.0\.2\.1, not only on this machine/);
  assert.equal(new URL(run.url).hostname, OTHER);
  assert.equal((await request(run.url)).status, 200);
  await assert.rejects(request(at(run.url, '127.0.0.1')), { code: 'ECONNREFUSED' });
  assert.equal((await request(run.url, { host: `127.0.0.1:${new URL(run.url).port}` })).status, 421);

  const every = await started(t, ['--web-address', '0.0.0.0']);
  assert.match(every.stderr, /warning: listening on 0\.0\.0\.0/);
  const port = new URL(every.url).port;
  assert.equal((await request(at(every.url, OTHER), { host: `${OTHER}:${port}` })).status, 200);
  assert.equal((await request(at(every.url, OTHER), { host: `attacker.example:${port}` })).status, 421);
});
