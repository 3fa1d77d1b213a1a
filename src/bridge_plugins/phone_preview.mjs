// Lets a phone connected to the Host watch the desktop program's window, steer it when the desktop
// user allows, open the Host's web interface with a short-lived ticket and ask for the display to be
// switched off or held lit. Everything passes through exchange files in the folder "pc-preview"
// that the desktop program shares; this plugin never captures the screen and keeps no state.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

export const name = 'phone-preview';
export const inject = ['connection'];
export const API_BASE = '/api/preview';
export const WATCH_TTL_MS = 5000;
export const FRAME_TTL_MS = 10000;
export const DISPLAY_TTL_MS = 30000;
export const DISPLAY_ACK_MS = 2500;
export const MAX_INPUT_EVENTS = 64;
export const MAX_TEXT_CHARS = 2000;
export const DISPLAY_STATES = ['off', 'awake', 'leave'];
const WAIT_MS = 2500;

const HEADERS = { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store', 'x-content-type-options': 'nosniff' };
export const json = (payload, status = 200) => new Response(JSON.stringify(payload), { status, headers: HEADERS });
export const errorReply = (status, code, message) => json({ error: { code, message } }, status);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const textOrNull = (v) => (typeof v === 'string' ? v : null);

// The desktop's configuration folder, by the desktop's own rule.
export function configRoot(env = process.env) {
  const first = [env.VEK_CONFIG_ROOT, env.XDG_CONFIG_HOME, env.HOME ? path.join(env.HOME, '.config') : '', env.APPDATA]
    .find((v) => typeof v === 'string' && v !== '');
  return path.join(first ?? path.join(os.tmpdir(), 'veknative'), 'veknative');
}

export const exchangeDir = (env = process.env) => (env.VEK_PREVIEW_DIR ? env.VEK_PREVIEW_DIR : path.join(configRoot(env), 'pc-preview'));

async function readJson(file) {
  try { return JSON.parse(await fs.readFile(file, 'utf8')); } catch { return undefined; }
}

async function writeJson(dir, file, value) {
  await fs.mkdir(dir, { recursive: true });
  await fs.writeFile(path.join(dir, file), JSON.stringify(value), { mode: 0o600 });
}

const remove = (dir, file) => fs.rm(path.join(dir, file), { force: true, recursive: true });

export async function frameDescription(dir) {
  const d = await readJson(path.join(dir, 'frame.json'));
  return isObject(d) ? d : null;
}

export async function watching(dir) {
  try { return Date.now() - (await fs.stat(path.join(dir, 'watch.json'))).mtimeMs <= WATCH_TTL_MS; } catch { return false; }
}

export async function controlState(dir) {
  const c = await readJson(path.join(dir, 'control.json'));
  const expiresAt = isObject(c) ? num(c.expiresAt) : 0;
  return { granted: isObject(c) && c.granted === true && expiresAt > Date.now(), expiresAt };
}

async function webTargets(dir) {
  const w = await readJson(path.join(dir, 'web.json'));
  return isObject(w) && Array.isArray(w.targets) ? w.targets : [];
}

async function capabilities(dir) {
  const frame = await frameDescription(dir);
  const control = await controlState(dir);
  const surfaces = [];
  if (frame) {
    const interactive = control.granted && frame.controlAllowed === true;
    surfaces.push({
      id: 'app:main', label: textOrNull(frame.label) ?? 'VEKNative', source: 'in-process', frame: { mode: 'client-area' },
      interactive, input: interactive ? ['pointer', 'wheel', 'key', 'text'] : [], transport: ['poll'],
    });
  }
  return json({ version: 1, surfaces, web: await webTargets(dir), viewport: { available: false }, text: { available: false } });
}

async function status(dir) {
  const frame = await frameDescription(dir);
  const control = await controlState(dir);
  const watch = await watching(dir);
  if (!frame) {
    return json({
      version: 1, state: 'off', watching: watch, seq: 0, frame: { w: 0, h: 0 }, client: { w: 0, h: 0, scale: 1 },
      interactive: false, control: { granted: control.granted, expiresAt: control.expiresAt, allowed: false },
    });
  }
  const capturedAt = num(frame.capturedAt);
  const live = capturedAt > 0 && Date.now() - capturedAt <= FRAME_TTL_MS;
  const allowed = frame.controlAllowed === true;
  return json({
    version: 1, state: live ? 'live' : 'stale', seq: num(frame.seq), capturedAt,
    frame: isObject(frame.frame) ? frame.frame : { w: 0, h: 0 },
    client: isObject(frame.client) ? frame.client : { w: 0, h: 0, scale: 1 },
    label: textOrNull(frame.label) ?? 'VEKNative', watching: watch, interactive: control.granted && allowed,
    control: { granted: control.granted, expiresAt: control.expiresAt, allowed },
  });
}

async function frameRoute(dir, request) {
  try { await writeJson(dir, 'watch.json', { at: Date.now() }); } catch { /* the next frame request tries again */ }
  const frame = await frameDescription(dir);
  if (!frame) return errorReply(404, 'preview_off', 'no frame yet');
  const seq = num(frame.seq);
  const tag = `"seq-${seq}"`;
  const headers = { etag: tag, 'cache-control': 'no-store', 'x-content-type-options': 'nosniff', 'x-preview-seq': String(seq) };
  const ifNoneMatch = request.headers.get('if-none-match');
  if (ifNoneMatch && ifNoneMatch.split(',').some((t) => t.trim() === tag)) return new Response(null, { status: 304, headers });
  let bytes;
  try { bytes = await fs.readFile(path.join(dir, 'frame.jpg')); } catch { return errorReply(404, 'preview_off', 'frame file missing'); }
  const full = { ...headers, 'content-type': 'image/jpeg', 'content-length': String(bytes.length) };
  return new Response(request.method.toUpperCase() === 'HEAD' ? null : bytes, { status: 200, headers: full });
}

async function writeDisplayRequest(dir, state) {
  const previous = await readJson(path.join(dir, 'display.json'));
  const seq = previous === undefined ? 1 : num(isObject(previous) ? previous.seq : 0) + 1;
  await writeJson(dir, 'display.json', { state, seq, at: Date.now() });
  return seq;
}

async function endControl(dir) {
  await remove(dir, 'control.json');
  await remove(dir, 'control-request.json');
  await remove(dir, 'input');
}

export function validEvent(e) {
  if (!isObject(e)) return false;
  const unit = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 1;
  const textOf = (v, max) => typeof v === 'string' && v.length >= 1 && v.length <= max;
  if (e.kind === 'pointer') return unit(e.u) && unit(e.v) && ['down', 'up', 'move', 'double', 'right'].includes(e.action);
  if (e.kind === 'scroll') return unit(e.u) && unit(e.v);
  if (e.kind === 'key') return textOf(e.key, 32);
  if (e.kind === 'text') return textOf(e.text, MAX_TEXT_CHARS);
  return false;
}

async function input(dir, request) {
  if (!(await controlState(dir)).granted) return errorReply(403, 'control_denied', 'the PC has not granted control');
  let body;
  try { body = JSON.parse(await request.text()); } catch { return errorReply(400, 'bad_request', 'JSON body required'); }
  const events = (isObject(body) && Array.isArray(body.events) ? body.events : []).slice(0, MAX_INPUT_EVENTS).filter(validEvent);
  if (events.length === 0) return errorReply(400, 'bad_request', 'no valid events');
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  await writeJson(path.join(dir, 'input'), `${String(Date.now()).padStart(16, '0')}-${random}.json`, { events });
  return json({ ok: true, accepted: events.length });
}

async function targetList(dir) {
  const t = await readJson(path.join(dir, 'targets.json'));
  if (isObject(t)) {
    const out = { windowListSupported: t.windowListSupported !== false, ...t };
    if (!Array.isArray(t.web)) out.web = await webTargets(dir);
    return out;
  }
  return {
    self: { label: 'VEKNative' }, selected: { kind: 'selfApp' }, screenCaptureAllowed: false, windowListSupported: false,
    windowListUnsupportedKind: 'pending', windowListUnsupportedReason: 'the desktop app has not published its target list yet',
    windows: [], web: await webTargets(dir),
  };
}

async function selectTarget(dir, request) {
  let body;
  try { body = JSON.parse(await request.text()); } catch { body = {}; }
  const target = isObject(body) && body.kind === 'window' && Number.isInteger(body.id)
    ? { kind: 'window', id: body.id, label: typeof body.label === 'string' ? body.label : '' }
    : { kind: 'selfApp' };
  await writeJson(dir, 'target-request.json', target);
  const end = Date.now() + WAIT_MS;
  for (;;) {
    const list = await targetList(dir);
    const sel = list.selected;
    if (isObject(sel) && sel.kind === target.kind && (target.kind !== 'window' || (typeof sel.id === 'number' && sel.id === target.id))) {
      return json({ ok: true, targets: list });
    }
    if (Date.now() >= end) return errorReply(504, 'target_timeout', 'the PC did not acknowledge the target');
    await sleep(120);
  }
}

async function webTicket(dir, request) {
  await remove(dir, 'web-ticket.json');
  await writeJson(dir, 'web-request.json', { at: Date.now() });
  const end = Date.now() + WAIT_MS;
  let ticket;
  for (;;) {
    ticket = await readJson(path.join(dir, 'web-ticket.json'));
    if (ticket !== undefined || Date.now() >= end) break;
    await sleep(100);
  }
  await remove(dir, 'web-request.json');
  if (ticket === undefined) return errorReply(504, 'ticket_timeout', 'the PC did not answer the ticket request');
  await remove(dir, 'web-ticket.json');
  if (isObject(ticket) && ticket.error) return errorReply(409, String(ticket.error), String(ticket.message ?? ''));
  const token = isObject(ticket) && ticket.token !== undefined && ticket.token !== null ? String(ticket.token) : '';
  const expiresAt = isObject(ticket) ? num(ticket.expiresAt) : 0;
  if (token === '' || expiresAt <= Date.now()) return errorReply(410, 'ticket_expired', 'the ticket is missing or expired');
  const host = request.headers.get('host');
  if (!host) return errorReply(400, 'bad_request', 'missing Host header');
  const proto = request.headers.get('x-forwarded-proto') || 'http';
  return json({ url: `${proto}://${host}/connect?token=${encodeURIComponent(token)}&interactions=answer`, expiresAt });
}

export async function displayState(dir) {
  const d = await readJson(path.join(dir, 'display.json'));
  const requested = isObject(d) && DISPLAY_STATES.includes(d.state) ? d.state : 'leave';
  const at = isObject(d) ? num(d.at) : 0;
  const ageMs = at > 0 ? Math.max(0, Date.now() - at) : 0;
  const state = requested !== 'leave' && ageMs > DISPLAY_TTL_MS ? 'leave' : requested;
  const r = await readJson(path.join(dir, 'display-state.json'));
  const report = isObject(r) ? r : {};
  const policy = isObject(report.policy)
    ? {
      phoneControl: report.policy.phoneControl === true, off: report.policy.off === true,
      keepAwake: report.policy.keepAwake === true, restoreOnLeave: report.policy.restoreOnLeave !== false,
    }
    : null;
  return {
    version: 1, supported: report.supported !== false, backend: textOrNull(report.backend), policy, refused: report.refused === true,
    state, method: textOrNull(report.method), applied: report.applied === true, woken: report.woken === true,
    detail: textOrNull(report.detail), seq: isObject(d) ? num(d.seq) : 0, ageMs, ttlMs: DISPLAY_TTL_MS, reportSeq: report.seq,
  };
}

const publicDisplay = ({ reportSeq, ...rest }) => rest;

async function setDisplay(dir, request) {
  let body;
  try { body = JSON.parse(await request.text()); } catch { return errorReply(400, 'bad_request', 'JSON body required'); }
  const state = isObject(body) ? body.state : undefined;
  if (typeof state !== 'string' || !DISPLAY_STATES.includes(state)) {
    return errorReply(400, 'bad_request', `state must be one of ${DISPLAY_STATES.join(', ')}`);
  }
  const seq = await writeDisplayRequest(dir, state);
  let current = await displayState(dir);
  if (state === 'leave') return json(publicDisplay(current));
  const end = Date.now() + DISPLAY_ACK_MS;
  while (current.reportSeq !== seq && Date.now() < end) {
    await sleep(100);
    current = await displayState(dir);
  }
  return json(publicDisplay(current));
}

export async function handlePreview(request, env = process.env) {
  const dir = exchangeDir(env);
  const method = String(request.method).toUpperCase();
  const p = new URL(request.url).pathname;
  switch (p.startsWith(API_BASE) ? p.slice(API_BASE.length) : '') {
    case '/capabilities': return capabilities(dir);
    case '/status': return status(dir);
    case '/frame': return frameRoute(dir, request);
    case '/stop':
      await remove(dir, 'watch.json');
      await writeDisplayRequest(dir, 'leave');
      await endControl(dir);
      return json({ ok: true });
    case '/control/start': {
      await writeJson(dir, 'control-request.json', { at: Date.now() });
      const control = await controlState(dir);
      return json({ state: control.granted ? 'granted' : 'pending', control });
    }
    case '/control/stop':
      await endControl(dir);
      return json({ state: 'stopped' });
    case '/input': return input(dir, request);
    case '/targets': return json(await targetList(dir));
    case '/target': return selectTarget(dir, request);
    case '/web-ticket': return webTicket(dir, request);
    case '/display': return method === 'POST' ? setDisplay(dir, request) : json(publicDisplay(await displayState(dir)));
    default: return errorReply(404, 'not_found', `no route ${method} ${p}`);
  }
}

const ROUTES = [
  ['/capabilities', ['GET']], ['/status', ['GET']], ['/frame', ['GET', 'HEAD']], ['/stop', ['POST']],
  ['/control/start', ['POST']], ['/control/stop', ['POST']], ['/input', ['POST']], ['/targets', ['GET']],
  ['/target', ['POST']], ['/web-ticket', ['POST']], ['/display', ['GET', 'POST']],
];

export function apply(ctx) {
  for (const [suffix, methods] of ROUTES) {
    const full = API_BASE + suffix;
    ctx.effect(() => ctx.connection.fetch.register({
      path: full, methods, requestBody: 'buffered', fetch: (request) => handlePreview(request),
    }), `phone-preview: exact route ${full}`);
  }
}
