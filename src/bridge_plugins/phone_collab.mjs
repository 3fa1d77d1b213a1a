// Lets the owner's phone see and steer project collaboration, which the desktop program runs: the
// desktop publishes its snapshot into the exchange folder "pc-collab" and answers one request file
// per command. This plugin holds no state of its own.
import { randomUUID } from 'node:crypto';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

export const name = 'phone-collab';
export const inject = ['connection'];
export const API_BASE = '/api/collab';
export const DESKTOP_TTL_MS = 5000;
export const COMMAND_TIMEOUT_MS = 3500;
export const COMMAND_KINDS = ['start', 'stop', 'downgrade', 'kick', 'merge', 'setEnabled', 'setDefaults', 'refresh'];
const POLL_MS = 120;
const MAX_TEXT = 4096;

const HEADERS = { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store', 'x-content-type-options': 'nosniff' };
export const json = (payload, status = 200) => new Response(JSON.stringify(payload), { status, headers: HEADERS });
export const errorReply = (status, code, message) => json({ error: { code, message } }, status);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// The desktop's configuration folder, by the desktop's own rule.
export function configRoot(env = process.env) {
  const first = [env.VEK_CONFIG_ROOT, env.XDG_CONFIG_HOME, env.HOME ? path.join(env.HOME, '.config') : '', env.APPDATA]
    .find((v) => typeof v === 'string' && v !== '');
  return path.join(first ?? path.join(os.tmpdir(), 'veknative'), 'veknative');
}

export function exchangeDir(env = process.env) {
  return env.VEK_COLLAB_BRIDGE_DIR ? env.VEK_COLLAB_BRIDGE_DIR : path.join(configRoot(env), 'pc-collab');
}

async function readJson(file) {
  try { return JSON.parse(await fs.readFile(file, 'utf8')); } catch { return undefined; }
}

export async function desktopRunning(dir, now = Date.now()) {
  try { return now - (await fs.stat(path.join(dir, 'desktop.json'))).mtimeMs <= DESKTOP_TTL_MS; } catch { return false; }
}

export async function snapshotEnvelope(dir) {
  const now = Date.now();
  const desktop = await desktopRunning(dir, now);
  const read = desktop ? await readJson(path.join(dir, 'state.json')) : undefined;
  const state = isObject(read) ? read : null;
  const at = state && typeof state.at === 'number' && Number.isFinite(state.at) ? state.at : 0;
  return { version: 1, desktop, at, ageMs: at > 0 ? Math.max(0, now - at) : 0, state };
}

const GAUGES = [
  ['vek_collab_desktop_up', 'Whether the desktop app heartbeat is fresh.', (e) => (e.desktop ? 1 : 0)],
  ['vek_collab_state_age_seconds', 'Age of the desktop snapshot.', (e) => Math.round(e.ageMs / 1000)],
  ['vek_collab_rooms', 'Live collaboration rooms.', (e, h) => h.rooms],
  ['vek_collab_guests_online', 'Guests currently online.', (e, h) => h.guestsOnline],
  ['vek_collab_queue_depth', 'Prompts waiting in room queues.', (e, h) => h.queueDepth],
  ['vek_collab_worktrees', 'Live isolated worktrees.', (e, h) => h.worktrees],
  ['vek_collab_merge_conflicts', 'Rooms with merge conflicts/check failures.', (e, h) => h.mergeConflicts],
];

export function metricsText(envelope) {
  const health = isObject(envelope.state?.health) ? envelope.state.health : {};
  const lines = [];
  for (const [metric, help, value] of GAUGES) {
    const n = Number(value(envelope, health));
    lines.push(`# HELP ${metric} ${help}`, `# TYPE ${metric} gauge`, `${metric} ${Number.isFinite(n) ? n : 0}`);
  }
  return `${lines.join('\n')}\n`;
}

const text = (v) => (typeof v === 'string' && v !== '' ? v.slice(0, MAX_TEXT) : null);
const oneOf = (v, words) => (words.includes(v) ? v : null);

// The command document the desktop reads, or the text of the check it fails.
export function buildCommand(body, id, at) {
  if (typeof body !== 'object' || body === null) return { error: 'JSON object body required' };
  const kind = typeof body.kind === 'string' && body.kind !== '' ? body.kind : null;
  if (!COMMAND_KINDS.includes(kind)) return { error: `unknown command kind: ${kind ?? '(missing)'}` };
  const command = {
    id, kind, at,
    workspaceId: text(body.workspaceId), workspacePath: text(body.workspacePath),
    tier: oneOf(body.tier, ['read', 'write']), precheck: oneOf(body.precheck, ['off', 'advise', 'strict']),
    inviteMode: oneOf(body.inviteMode, ['lan', 'remote']),
    sessionId: text(body.sessionId), sessionCwd: text(body.sessionCwd), guestId: text(body.guestId),
    enabled: typeof body.enabled === 'boolean' ? body.enabled : null,
  };
  if (!['setEnabled', 'refresh', 'setDefaults'].includes(kind) && !command.workspaceId && !command.workspacePath) {
    return { error: 'workspaceId or workspacePath is required' };
  }
  if (kind === 'kick' && !command.guestId) return { error: 'guestId is required' };
  if (kind === 'setEnabled' && command.enabled === null) return { error: 'enabled is required' };
  if (kind === 'setDefaults' && !command.tier && !command.precheck) return { error: 'tier or precheck is required' };
  return { command };
}

export async function runCommand(dir, request, timeoutMs = COMMAND_TIMEOUT_MS) {
  let body;
  try { body = JSON.parse(await request.text()); } catch { return errorReply(400, 'bad_request', 'JSON body required'); }
  const { command, error } = buildCommand(body, randomUUID(), Date.now());
  if (error) return errorReply(400, 'bad_request', error);
  if (!(await desktopRunning(dir))) return errorReply(409, 'desktop_offline', 'the desktop app is not running; collaboration needs it');
  const requests = path.join(dir, 'requests');
  const responses = path.join(dir, 'responses');
  await fs.mkdir(requests, { recursive: true });
  await fs.mkdir(responses, { recursive: true });
  const requestFile = path.join(requests, `${command.id}.json`);
  const responseFile = path.join(responses, `${command.id}.json`);
  await fs.rm(responseFile, { force: true });
  // Written under a name the desktop skips, then renamed: it never reads half a request.
  const partial = `${requestFile}.${process.pid}.part`;
  await fs.writeFile(partial, JSON.stringify(command), { mode: 0o600 });
  await fs.rename(partial, requestFile);
  const end = Date.now() + timeoutMs;
  for (;;) {
    const answer = await readJson(responseFile);
    if (isObject(answer) && answer.id === command.id) {
      await fs.rm(responseFile, { force: true });
      await fs.rm(requestFile, { force: true });
      return json({
        id: command.id, ok: answer.ok === true, error: answer.error ?? null,
        at: typeof answer.at === 'number' ? answer.at : Date.now(), state: answer.state ?? null,
      });
    }
    if (Date.now() >= end) break;
    await sleep(POLL_MS);
  }
  await fs.rm(requestFile, { force: true });
  return errorReply(504, 'desktop_timeout', 'the desktop app did not answer the command in time');
}

export async function handleCollab(request, env = process.env) {
  const dir = exchangeDir(env);
  const p = new URL(request.url).pathname;
  if (p === `${API_BASE}/state`) return json(await snapshotEnvelope(dir));
  if (p === `${API_BASE}/metrics`) {
    return new Response(metricsText(await snapshotEnvelope(dir)), {
      status: 200, headers: { 'content-type': 'text/plain; version=0.0.4; charset=utf-8', 'cache-control': 'no-store' },
    });
  }
  if (p === `${API_BASE}/command`) return runCommand(dir, request);
  return errorReply(404, 'not_found', `no route ${String(request.method).toUpperCase()} ${p}`);
}

const ROUTES = [['/state', ['GET']], ['/command', ['POST']], ['/metrics', ['GET']]];

export function apply(ctx) {
  for (const [suffix, methods] of ROUTES) {
    const full = API_BASE + suffix;
    ctx.effect(() => ctx.connection.fetch.register({
      path: full, methods, requestBody: 'buffered', fetch: (request) => handleCollab(request),
    }), `phone-collab: exact route ${full}`);
  }
}
