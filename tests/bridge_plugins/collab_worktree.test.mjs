import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as plugin from '../../src/bridge_plugins/collab_worktree.mjs';
import { callExact, fakeContext } from './helpers.mjs';

function setup() {
  const entered = [];
  const agents = { get: (id) => (id === 's1' ? { id } : undefined) };
  const worktrees = {
    async enter(agent, { name }) {
      entered.push([agent.id, name]);
      if (name === 'busy') throw Object.assign(new Error('worktree is in use'), { code: 'worktree/busy' });
      if (name === 'odd') throw 'plain text failure'; // eslint-disable-line no-throw-literal
      return { path: `/pool/${name}`, repositoryRoot: '/repo' };
    },
  };
  const f = fakeContext({ agents, worktrees });
  plugin.apply(f.ctx);
  return { ...f, entered };
}

test('registers one POST route with its label', () => {
  const { exact, labels } = setup();
  assert.deepEqual([...exact.keys()], ['/api/collab/worktree']);
  assert.deepEqual(exact.get('/api/collab/worktree').methods, ['POST']);
  assert.deepEqual(labels, ['collab-worktree: exact route /api/collab/worktree']);
  assert.equal(plugin.name, 'collab-worktree');
});

test('requests and their unary replies', async () => {
  const cases = [
    [{ sessionId: ' s1 ', name: ' feature ' }, '', { ok: true, value: { path: '/pool/feature', branch: null, repositoryRoot: '/repo' } }],
    [{ rpcId: 'r7', payload: { args: { sessionId: 's1', name: 'a:b' } } }, 'r7', { ok: true, value: { path: '/pool/a:b', branch: null, repositoryRoot: '/repo' } }],
    [{ rpcId: 'r1', payload: {} }, 'r1', 'collab/bad-request:sessionId and name are required'],
    [{ sessionId: 's1', name: 'a/b' }, '', 'collab/bad-request:name must be a relative path inside the pool'],
    [{ sessionId: 's1', name: 'a\\b' }, '', 'collab/bad-request:name must be a relative path inside the pool'],
    [{ sessionId: 's1', name: 'a:\tb' }, '', 'collab/bad-request:name must be a relative path inside the pool'],
    [{ sessionId: 's1', name: 'a\0' }, '', 'collab/bad-request:name must be a relative path inside the pool'],
    [{ sessionId: 's1', name: '..' }, '', 'collab/bad-request:name must be a relative path inside the pool'],
    [{ sessionId: 's1', name: 7 }, '', 'collab/bad-request:sessionId and name are required'],
    [{ sessionId: 'gone', name: 'x' }, '', 'collab/agent-not-found:no live Agent for session "gone"'],
    [{ sessionId: 's1', name: 'busy' }, '', 'worktree/busy:worktree is in use'],
    [{ sessionId: 's1', name: 'odd' }, '', 'collab/worktree-failed:plain text failure'],
  ];
  const { exact } = setup();
  for (const [body, rpcId, expected] of cases) {
    const res = await callExact(exact, 'POST', '/api/collab/worktree', body);
    assert.equal(res.status, 200, JSON.stringify(body));
    assert.equal(res.headers.get('x-content-type-options'), 'nosniff');
    const reply = await res.json();
    assert.equal(reply.rpcId, rpcId);
    if (typeof expected === 'string') {
      assert.equal(`${reply.result.error.code}:${reply.result.error.message}`, expected, JSON.stringify(body));
      assert.equal(reply.result.ok, false);
    } else {
      assert.deepEqual(reply.result, expected);
    }
  }
});

test('wrong method and a body that is not JSON', async () => {
  const { ctx, entered } = setup();
  const get = await plugin.handleWorktree(ctx, new Request('http://h/api/collab/worktree'));
  assert.equal(get.status, 405);
  assert.deepEqual(await get.json(), { rpcId: '', result: { ok: false, error: { code: 'collab/method-not-allowed', message: 'POST required' } } });
  const bad = await plugin.handleWorktree(ctx, new Request('http://h/x', { method: 'POST', body: '{nope' }));
  assert.equal(bad.status, 400);
  assert.equal((await bad.json()).result.error.message, 'JSON body required');
  assert.deepEqual(entered, []);
});
