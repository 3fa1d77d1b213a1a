import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as plugin from '../../src/bridge_plugins/phone_preview.mjs';
import { fakeContext, sleep, tempDir, writeJson } from './helpers.mjs';

// The desktop's side of "pc-preview", written by the tests.
function desktop() {
  const dir = tempDir('pc-preview');
  const env = { VEK_PREVIEW_DIR: dir };
  return {
    dir,
    put: (file, value) => writeJson(path.join(dir, file), value),
    has: (file) => fs.existsSync(path.join(dir, file)),
    call: async (method, route, body, headers = {}) => {
      const init = { method, headers };
      if (body !== undefined) init.body = typeof body === 'string' ? body : JSON.stringify(body);
      const res = await plugin.handlePreview(new Request(`http://h/api/preview${route}`, init), env);
      return res;
    },
  };
}
const body = async (res) => [res.status, await res.json()];
const grant = (d, ms = 60000) => d.put('control.json', { granted: true, expiresAt: Date.now() + ms });

test('eleven routes registered in order', () => {
  const { ctx, exact, labels } = fakeContext();
  plugin.apply(ctx);
  assert.equal(exact.size, 11);
  assert.deepEqual(exact.get('/api/preview/frame').methods, ['GET', 'HEAD']);
  assert.equal(labels[0], 'phone-preview: exact route /api/preview/capabilities');
});

test('frames by entity tag, status and capabilities', async () => {
  const d = desktop();
  const none = await d.call('GET', '/frame');
  assert.deepEqual(await body(none), [404, { error: { code: 'preview_off', message: 'no frame yet' } }]);
  assert.ok(d.has('watch.json'), 'a frame request starts the capture');
  const off = (await body(await d.call('GET', '/status')))[1];
  grant(d);
  assert.deepEqual([off.state, off.control.allowed], ['off', false]);
  d.put('frame.json', { seq: 7, capturedAt: Date.now(), frame: { w: 10, h: 5 }, controlAllowed: true });
  assert.equal((await d.call('GET', '/frame')).status, 404, 'frame file missing');
  fs.writeFileSync(path.join(d.dir, 'frame.jpg'), Buffer.from([0xff, 0xd8, 1, 2]));
  const got = await d.call('GET', '/frame');
  assert.deepEqual([got.status, got.headers.get('etag'), got.headers.get('x-preview-seq'), got.headers.get('content-length')], [200, '"seq-7"', '7', '4']);
  assert.equal((await got.arrayBuffer()).byteLength, 4);
  fs.rmSync(path.join(d.dir, 'frame.jpg'));
  assert.equal((await d.call('GET', '/frame', undefined, { 'if-none-match': 'W/"x", "seq-7"' })).status, 304, 'no read of frame.jpg');
  const live = (await body(await d.call('GET', '/status')))[1];
  assert.deepEqual([live.state, live.seq, live.label, live.interactive, live.watching], ['live', 7, 'VEKNative', true, true]);
  const caps = (await body(await d.call('GET', '/capabilities')))[1];
  assert.deepEqual(caps.surfaces[0].input, ['pointer', 'wheel', 'key', 'text']);
  d.put('frame.json', { seq: 8, capturedAt: Date.now() - 11000 });
  assert.equal((await body(await d.call('GET', '/status')))[1].state, 'stale');
});

test('input batches', async () => {
  const d = desktop();
  const ok = { kind: 'pointer', u: 1, v: 0, action: 'down' };
  assert.deepEqual((await body(await d.call('POST', '/input', { events: [ok] })))[0], 403);
  d.put('control.json', { granted: true, expiresAt: Date.now() - 1 });
  assert.deepEqual((await body(await d.call('POST', '/input', { events: [ok] })))[1].error.code, 'control_denied');
  grant(d);
  const bad = [
    { kind: 'pointer', u: 1.0001, v: 0, action: 'down' }, { kind: 'pointer', u: '0.5', v: 0, action: 'down' },
    { kind: 'pointer', u: 0.5, v: 0, action: 'hover' }, { kind: 'key', key: 'k'.repeat(33) }, { kind: 'text', text: '' },
    { kind: 'text', text: 't'.repeat(2001) }, null, { kind: 'scroll', u: 2, v: 0 },
  ];
  const invalidFirst = Array.from({ length: 64 }, (_, i) => bad[i % bad.length]).concat([ok]);
  assert.deepEqual(await body(await d.call('POST', '/input', { events: invalidFirst })), [400, { error: { code: 'bad_request', message: 'no valid events' } }]);
  assert.equal((await d.call('POST', '/input', '{')).status, 400);
  const accepted = await body(await d.call('POST', '/input', { events: [ok, ...bad, { kind: 'scroll', u: 0, v: 1, dx: 'any' }, { kind: 'key', key: 'Enter' }] }));
  assert.deepEqual(accepted, [200, { ok: true, accepted: 3 }]);
  const files = fs.readdirSync(path.join(d.dir, 'input'));
  assert.match(files[0], /^\d{16}-[0-9a-z]{6}\.json$/);
  assert.equal(JSON.parse(fs.readFileSync(path.join(d.dir, 'input', files[0]), 'utf8')).events.length, 3);
  d.put('control-request.json', { at: 1 });
  assert.deepEqual(await body(await d.call('POST', '/control/stop')), [200, { state: 'stopped' }]);
  assert.deepEqual([d.has('input'), d.has('control.json'), d.has('control-request.json')], [false, false, false]);
});

test('targets, tickets and the display', async () => {
  const d = desktop();
  d.put('web.json', { targets: [{ url: 'http://localhost:5173' }] });
  const pending = (await body(await d.call('GET', '/targets')))[1];
  assert.deepEqual([pending.windowListUnsupportedKind, pending.web.length], ['pending', 1]);
  d.put('targets.json', { selected: { kind: 'selfApp' }, web: 'no' });
  const list = (await body(await d.call('GET', '/targets')))[1];
  assert.deepEqual([list.windowListSupported, list.web.length], [true, 1]);
  setTimeout(() => d.put('targets.json', { selected: { kind: 'window', id: 42 } }), 200);
  const picked = await body(await d.call('POST', '/target', { kind: 'window', id: 42, label: 7 }));
  assert.equal(picked[0], 200);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(d.dir, 'target-request.json'), 'utf8')), { kind: 'window', id: 42, label: '' });

  const now = Date.now();
  const tickets = [
    [{ token: 'a b', expiresAt: now + 60000 }, {}, 200],
    [{ token: 'x', expiresAt: now - 1 }, {}, 410],
    [{ error: 'pairing_off', message: 'sharing is off' }, {}, 409],
    [{ token: 'x', expiresAt: now + 60000 }, { host: '' }, 400],
  ];
  for (const [ticket, headers, status] of tickets) {
    setTimeout(() => d.put('web-ticket.json', ticket), 150);
    const res = await d.call('POST', '/web-ticket', undefined, { host: 'phone.test:8080', 'x-forwarded-proto': 'https', ...headers });
    const [s, reply] = await body(res);
    assert.equal(s, status, JSON.stringify(ticket));
    if (s === 200) assert.equal(reply.url, 'https://phone.test:8080/connect?token=a%20b&interactions=answer');
    if (s === 409) assert.deepEqual(reply.error, { code: 'pairing_off', message: 'sharing is off' });
    assert.deepEqual([d.has('web-request.json'), d.has('web-ticket.json')], [false, false]);
  }

  assert.equal((await body(await d.call('POST', '/display', { state: 'dim' })))[1].error.message, 'state must be one of off, awake, leave');
  const first = (await body(await d.call('POST', '/display', { state: 'leave' })))[1];
  assert.deepEqual([first.seq, first.state, first.ttlMs, first.policy], [1, 'leave', 30000, null]);
  setTimeout(() => d.put('display-state.json', { seq: 2, applied: true, method: 'dpms', policy: { off: true } }), 200);
  const acked = (await body(await d.call('POST', '/display', { state: 'off' })))[1];
  assert.deepEqual([acked.seq, acked.state, acked.applied, acked.method, acked.policy.restoreOnLeave], [2, 'off', true, 'dpms', true]);
  assert.equal('reportSeq' in acked, false);
  d.put('display.json', { state: 'off', seq: 5, at: Date.now() - 31000 });
  assert.equal((await body(await d.call('GET', '/display')))[1].state, 'leave');
  d.put('watch.json', { at: 1 });
  await d.call('POST', '/stop');
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(d.dir, 'display.json'), 'utf8')).seq, 6);
  assert.equal(d.has('watch.json'), false);
  const missing = await d.call('GET', '/nope');
  assert.deepEqual((await body(missing))[1].error.message, 'no route GET /api/preview/nope');
});

test('an unacknowledged display request and ticket time out', async () => {
  const d = desktop();
  const started = Date.now();
  const res = (await body(await d.call('POST', '/display', { state: 'awake' })))[1];
  assert.ok(Date.now() - started >= 2400);
  assert.deepEqual([res.applied, res.seq], [false, 1]);
  assert.deepEqual((await body(await d.call('POST', '/web-ticket', undefined, { host: 'h' })))[0], 504);
  await sleep(0);
});
