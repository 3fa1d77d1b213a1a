// Shared pieces of the bridge plugin tests: a fake Host plugin context and small file helpers.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Records what a plugin registers, the way the Host's plugin framework would receive it.
export function fakeContext(services = {}) {
  const exact = new Map();
  const prefix = [];
  const labels = [];
  const ctx = {
    ...services,
    effect(fn, label) { labels.push(label); return fn(); },
    connection: {
      fetch: { register(route) { exact.set(route.path, route); return () => exact.delete(route.path); } },
      admit: services.admit ?? (() => ({ peer: 'owner' })),
    },
    inject(names, fn) {
      const child = {
        effect: ctx.effect,
        webServer: { register(route) { prefix.push(route); } },
      };
      if (names.includes('webServer')) fn(child);
    },
  };
  return { ctx, exact, prefix, labels };
}

// Calls an exact route the way the Host does: by whole path, with the method list enforced.
export async function callExact(exact, method, url, body) {
  const route = exact.get(new URL(url, 'http://h').pathname);
  if (!route) return new Response('no route', { status: 404 });
  if (!route.methods.includes(method)) return new Response('method', { status: 405 });
  const init = { method, headers: { host: 'phone.test:8080' } };
  if (body !== undefined) init.body = typeof body === 'string' ? body : JSON.stringify(body);
  return route.fetch(new Request(new URL(url, 'http://h'), init));
}

// A fresh folder under the system's temporary folder, removed when the test process ends (the
// storage tests' folders hold about 100 MB each).
export function tempDir(label) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `vek-${label}-`));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, typeof value === 'string' ? value : JSON.stringify(value));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not met in time');
    await sleep(20);
  }
}
