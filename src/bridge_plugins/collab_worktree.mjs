// Moves one session of the Host, the session of a collaboration room, into an existing worktree of
// the Host's pool. The desktop calls it as the unary Host call "collab/worktree".
export const name = 'collab-worktree';
export const inject = ['connection', 'agents', 'worktrees'];
export const API_PATH = '/api/collab/worktree';

const HEADERS = {
  'content-type': 'application/json; charset=utf-8',
  'cache-control': 'no-store',
  'x-content-type-options': 'nosniff',
};

export function unaryReply(rpcId, result, status = 200) {
  return new Response(JSON.stringify({ rpcId, result }), { status, headers: HEADERS });
}

export const failure = (rpcId, code, message, status = 200) => unaryReply(rpcId, { ok: false, error: { code, message } }, status);

const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

export function isPoolName(value) {
  return !(value === '..' || /[/\\\0]/.test(value) || /:\s/.test(value));
}

export async function handleWorktree(ctx, request) {
  if (String(request.method).toUpperCase() !== 'POST') return failure('', 'collab/method-not-allowed', 'POST required', 405);
  let body;
  try {
    body = JSON.parse(await request.text());
  } catch {
    return failure('', 'collab/bad-request', 'JSON body required', 400);
  }
  const rpcId = isRecord(body) && typeof body.rpcId === 'string' ? body.rpcId : '';
  const args = isRecord(body) && isRecord(body.payload) && isRecord(body.payload.args) ? body.payload.args : body;
  const sessionId = isRecord(args) ? trimmed(args.sessionId) : '';
  const worktree = isRecord(args) ? trimmed(args.name) : '';
  if (sessionId === '' || worktree === '') return failure(rpcId, 'collab/bad-request', 'sessionId and name are required');
  if (!isPoolName(worktree)) return failure(rpcId, 'collab/bad-request', 'name must be a relative path inside the pool');
  const agent = ctx.agents.get(sessionId);
  if (!agent) return failure(rpcId, 'collab/agent-not-found', `no live Agent for session ${JSON.stringify(sessionId)}`);
  try {
    const entered = await ctx.worktrees.enter(agent, { name: worktree });
    return unaryReply(rpcId, {
      ok: true,
      value: { path: entered.path, branch: entered.branch ?? null, repositoryRoot: entered.repositoryRoot },
    });
  } catch (e) {
    const code = typeof e?.code === 'string' ? e.code : 'collab/worktree-failed';
    return failure(rpcId, code, e instanceof Error ? e.message : String(e));
  }
}

export function apply(ctx) {
  ctx.effect(() => ctx.connection.fetch.register({
    path: API_PATH, methods: ['POST'], requestBody: 'buffered', fetch: (request) => handleWorktree(ctx, request),
  }), `collab-worktree: exact route ${API_PATH}`);
}
