import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as plugin from '../../src/bridge_plugins/phone_collab.mjs';
import { fakeContext, sleep, tempDir, writeJson } from './helpers.mjs';

// The desktop's side of the exchange folder: heartbeat, snapshot and an answering loop.
function desktop() {
  const dir = tempDir('pc-collab');
  const env = { VEK_COLLAB_BRIDGE_DIR: dir };
  const seen = [];
  let timer = null;
  const d = {
    dir, env, seen,
    beat(ageMs = 0) {
      const file = path.join(dir, 'desktop.json');
      writeJson(file, { at: Date.now() });
      const t = new Date(Date.now() - ageMs);
      fs.utimesSync(file, t, t);
    },
    answer(reply) {
      timer = setInterval(() => {
        const folder = path.join(dir, 'requests');
        for (const f of fs.existsSync(folder) ? fs.readdirSync(folder) : []) {
          if (!f.endsWith('.json')) continue;  // as the desktop: only whole requests
          const command = JSON.parse(fs.readFileSync(path.join(folder, f), 'utf8'));
          seen.push(command);
          fs.rmSync(path.join(folder, f));
          writeJson(path.join(dir, 'responses', f), { id: command.id, ...reply(command) });
        }
      }, 30);
    },
    stop() { clearInterval(timer); },
    call: (method, p, body) => plugin.handleCollab(new Request(`http://h${p}`, body === undefined ? { method } : { method, body }), env),
  };
  return d;
}

test('routes registered', () => {
  const { ctx, exact, labels } = fakeContext();
  plugin.apply(ctx);
  assert.deepEqual([...exact.keys()], ['/api/collab/state', '/api/collab/command', '/api/collab/metrics']);
  assert.equal(labels[1], 'phone-collab: exact route /api/collab/command');
});

test('snapshot envelope and metrics', async () => {
  const d = desktop();
  const off = await (await d.call('GET', '/api/collab/state')).json();
  assert.deepEqual(off, { version: 1, desktop: false, at: 0, ageMs: 0, state: null });
  const metricsOff = await (await d.call('GET', '/api/collab/metrics')).text();
  assert.match(metricsOff, /^# HELP vek_collab_desktop_up Whether the desktop app heartbeat is fresh\.\n# TYPE vek_collab_desktop_up gauge\nvek_collab_desktop_up 0\n/);
  assert.equal(metricsOff.split('\n').filter((l) => / 0$/.test(l) && !l.startsWith('#')).length, 7);
  writeJson(path.join(d.dir, 'state.json'), { at: Date.now() - 2600, rooms: [{ secret: 'room-secret' }], health: { rooms: 2, guestsOnline: '3', queueDepth: 'many', worktrees: 1, mergeConflicts: null } });
  d.beat(6000);
  assert.equal((await (await d.call('GET', '/api/collab/state')).json()).state, null, 'an old heartbeat hides the snapshot');
  d.beat();
  const on = await (await d.call('GET', '/api/collab/state')).json();
  assert.equal(on.desktop, true);
  assert.ok(on.ageMs >= 2600);
  const metrics = await d.call('GET', '/api/collab/metrics');
  assert.equal(metrics.headers.get('content-type'), 'text/plain; version=0.0.4; charset=utf-8');
  const samples = (await metrics.text()).split('\n').filter((l) => l && !l.startsWith('#'));
  // The age is whole seconds since the snapshot was written 2.6 s back; a slow machine adds to it.
  const age = Number(samples[1].replace('vek_collab_state_age_seconds ', ''));
  assert.ok(age >= 3 && age <= 10, samples[1]);
  samples[1] = 'vek_collab_state_age_seconds (age)';
  assert.deepEqual(samples, ['vek_collab_desktop_up 1', 'vek_collab_state_age_seconds (age)', 'vek_collab_rooms 2', 'vek_collab_guests_online 3',
    'vek_collab_queue_depth 0', 'vek_collab_worktrees 1', 'vek_collab_merge_conflicts 0']);
  const missing = await d.call('GET', '/api/collab/nope');
  assert.deepEqual([missing.status, (await missing.json()).error], [404, { code: 'not_found', message: 'no route GET /api/collab/nope' }]);
});

test('command checks', async () => {
  const d = desktop();
  d.beat();
  const rows = [
    ['{nope', 'JSON body required'], ['"text"', 'JSON object body required'], ['[1]', 'unknown command kind: (missing)'],
    [{ kind: 'explode' }, 'unknown command kind: explode'], [{ kind: 'stop' }, 'workspaceId or workspacePath is required'],
    [{ kind: 'kick', workspaceId: 'w' }, 'guestId is required'], [{ kind: 'setEnabled', enabled: 'yes' }, 'enabled is required'],
    [{ kind: 'setDefaults', tier: 'admin' }, 'tier or precheck is required'],
  ];
  for (const [body, message] of rows) {
    const res = await d.call('POST', '/api/collab/command', typeof body === 'string' ? body : JSON.stringify(body));
    assert.deepEqual([res.status, (await res.json()).error], [400, { code: 'bad_request', message }], JSON.stringify(body));
  }
  assert.equal(fs.existsSync(path.join(d.dir, 'requests')), false);
  fs.rmSync(path.join(d.dir, 'desktop.json'));
  const offline = await d.call('POST', '/api/collab/command', '{"kind":"refresh"}');
  assert.deepEqual([offline.status, (await offline.json()).error.code], [409, 'desktop_offline']);
});

test('a command reaches the desktop and its answer comes back', async () => {
  const d = desktop();
  d.beat();
  d.answer((c) => (c.kind === 'merge' ? { ok: false, error: 'conflicts in a.txt' } : { ok: true, at: 42, state: { rooms: [] } }));
  try {
    const body = { kind: 'start', workspacePath: 'x'.repeat(5000), inviteMode: 'Remote', tier: 'write', precheck: 'strict', enabled: 1 };
    const res = await d.call('POST', '/api/collab/command', JSON.stringify(body));
    const reply = await res.json();
    assert.deepEqual([res.status, reply.ok, reply.at, reply.error, reply.state], [200, true, 42, null, { rooms: [] }]);
    const sent = d.seen[0];
    assert.deepEqual(Object.keys(sent), ['id', 'kind', 'at', 'workspaceId', 'workspacePath', 'tier', 'precheck', 'inviteMode', 'sessionId', 'sessionCwd', 'guestId', 'enabled']);
    assert.equal(sent.workspacePath.length, 4096);
    assert.deepEqual([sent.inviteMode, sent.tier, sent.precheck, sent.enabled], [null, 'write', 'strict', null]);
    assert.equal(sent.id, reply.id);
    const refused = await (await d.call('POST', '/api/collab/command', '{"kind":"merge","workspaceId":"w"}')).json();
    assert.deepEqual([refused.ok, refused.error], [false, 'conflicts in a.txt']);
    await sleep(50);
    assert.deepEqual(fs.readdirSync(path.join(d.dir, 'requests')), []);
    assert.deepEqual(fs.readdirSync(path.join(d.dir, 'responses')), []);
    assert.equal(fs.statSync(path.join(d.dir, 'requests')).isDirectory(), true);
  } finally {
    d.stop();
  }
});

test('a desktop that does not answer: 504 after the wait, request file gone', async () => {
  const d = desktop();
  d.beat();
  const started = Date.now();
  const res = await d.call('POST', '/api/collab/command', '{"kind":"refresh"}');
  assert.ok(Date.now() - started >= plugin.COMMAND_TIMEOUT_MS);
  assert.deepEqual([res.status, (await res.json()).error.code], [504, 'desktop_timeout']);
  assert.deepEqual(fs.readdirSync(path.join(d.dir, 'requests')), []);
});

test('the exchange folder follows the desktop configuration rule', () => {
  const rows = [
    [{ VEK_COLLAB_BRIDGE_DIR: '/x' }, '/x'], [{ VEK_CONFIG_ROOT: '/r', HOME: '/h' }, '/r/veknative/pc-collab'],
    [{ XDG_CONFIG_HOME: '/c', HOME: '/h' }, '/c/veknative/pc-collab'], [{ HOME: '/h' }, '/h/.config/veknative/pc-collab'],
    [{ VEK_COLLAB_BRIDGE_DIR: '', APPDATA: '/a' }, '/a/veknative/pc-collab'],
  ];
  for (const [env, dir] of rows) assert.equal(plugin.exchangeDir(env), dir);
});
