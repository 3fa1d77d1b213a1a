import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import * as ca from '../../src/bridge_plugins/cloud_artifact.mjs';
import { tempDir, until, writeJson } from './helpers.mjs';

// A provider whose uploads finish only when the test says so.
function scriptedProvider() {
  const runs = [];
  const factory = () => ({
    kind: 'http',
    upload(job, file, progress, signal) {
      return new Promise((resolve, reject) => {
        const run = { job, file, progress, resolve, reject, aborted: false };
        signal.addEventListener('abort', () => { run.aborted = true; reject(ca.abortError()); });
        runs.push(run);
      });
    },
    async test() { return 'reached'; },
  });
  return { runs, factory };
}

function setup(configExtra = {}) {
  const dir = tempDir('jobs');
  const configDir = path.join(dir, 'config');
  const configFile = path.join(configDir, 'cloud-storage.json');
  writeJson(configFile, { enabled: true, provider: 'http', http: { uploadUrl: 'http://127.0.0.1:9/{key}' }, maxBytes: 10, ...configExtra });
  const env = { VEK_CLOUD_ARTIFACT_CONFIG: configFile };
  const { runs, factory } = scriptedProvider();
  const manager = new ca.JobManager({ loadConfig: () => ca.requireUsableConfig(env), providerFactory: factory, protectedRoot: () => configDir });
  const app = new ca.CloudArtifactApp(manager, env);
  const files = path.join(dir, 'files');
  fs.mkdirSync(files);
  const file = (name, bytes) => { const p = path.join(files, name); fs.writeFileSync(p, Buffer.alloc(bytes, 7)); return p; };
  const call = async (method, p, body) => {
    const init = { method };
    if (body !== undefined) init.body = typeof body === 'string' ? body : JSON.stringify(body);
    const res = await app.handleFetch(new Request(`http://h${ca.API_BASE}${p}`, init));
    const text = await res.text();
    let json = null;
    try { json = JSON.parse(text); } catch { /* a download */ }
    return { status: res.status, json, text, headers: res.headers };
  };
  return { dir, configFile, configDir, manager, app, runs, file, call };
}

const code = (r) => `${r.status} ${r.json?.error?.code}`;

test('job creation refuses bad requests and changes nothing', async () => {
  const t = setup();
  const ok = t.file('ok.bin', 10);
  fs.symlinkSync(t.configFile, path.join(t.dir, 'files', 'link-to-config'));
  execFileSync('mkfifo', [path.join(t.dir, 'files', 'fifo')]);
  const cases = [
    ['not json', '400 bad_request'], ['   ', '400 bad_request'], [[1], '400 bad_request'],
    [{ path: '' }, '400 bad_request'], [{ path: 'rel/file' }, '400 path_not_absolute'], [{ path: '/a\0b' }, '400 bad_request'],
    [{ path: ok, name: 5 }, '400 bad_request'], [{ path: ok, sessionId: 5 }, '400 bad_request'],
    [{ path: path.join(t.dir, 'missing') }, '404 file_not_found'], [{ path: path.join(t.dir, 'files') }, '400 not_a_regular_file'],
    [{ path: path.join(t.dir, 'files', 'fifo') }, '400 not_a_regular_file'], [{ path: t.file('big.bin', 11) }, '413 file_too_large'],
    [{ path: t.configFile }, '403 file_access_denied'], [{ path: path.join(t.dir, 'files', 'link-to-config') }, '403 file_access_denied'],
  ];
  for (const [body, expected] of cases) assert.equal(code(await t.call('POST', '/jobs', body)), expected, JSON.stringify(body));
  assert.deepEqual((await t.call('GET', '/jobs')).json, { jobs: [] });
  const made = await t.call('POST', '/jobs', { path: ok, name: '  Build  ', sessionId: 's' });
  assert.equal(made.status, 202);
  assert.deepEqual(Object.keys(made.json.job), ['id', 'state', 'path', 'name', 'bytes', 'sent', 'downloadUrl', 'downloadRequiresHost', 'error', 'createdAtMs', 'updatedAtMs']);
  assert.equal(made.json.job.name, 'Build');
  assert.equal(code(await t.call('POST', '/jobs', { path: t.file('empty', 0) })), '202 undefined');
});

test('configuration states as seen by the routes', async () => {
  const t = setup();
  const ok = t.file('ok.bin', 1);
  const rows = [
    [null, '503 config_missing'], [{ enabled: false, provider: 'http', http: { uploadUrl: 'http://x/' } }, '409 bridge_disabled'],
    [{ enabled: true }, '400 config_invalid'], ['{', '500 config_invalid'],
  ];
  for (const [content, expected] of rows) {
    fs.rmSync(t.configFile, { force: true });
    if (content !== null) writeJson(t.configFile, content);
    assert.equal(code(await t.call('POST', '/jobs', { path: ok })), expected);
    assert.equal((await t.call('GET', '/config')).status, 200);
  }
  assert.equal((await t.call('POST', '/jobs', { path: ok })).json.error.message, 'invalid JSON in ' + t.configFile + ': ' + (() => { try { JSON.parse('{'); } catch (e) { return e.message; } })());
});

test('two uploads at a time, progress, cancel and the 50-job store', async () => {
  const t = setup();
  const ids = [];
  for (let i = 0; i < 3; i += 1) ids.push((await t.call('POST', '/jobs', { path: t.file(`f${i}`, 10) })).json.job.id);
  assert.equal(t.runs.length, 2);
  t.runs[0].progress(4.7);
  t.runs[0].progress(2);
  t.runs[0].progress(Number.NaN);
  assert.equal((await t.call('GET', `/jobs/${ids[0]}`)).json.job.sent, 4);
  // Cancel of the waiting third job: it never starts.
  assert.equal((await t.call('POST', `/jobs/${ids[2]}/cancel`)).json.job.state, 'cancelled');
  // Cancel of a running job aborts its transfer.
  assert.equal((await t.call('POST', '/jobs/cancel', { id: ids[1] })).json.job.state, 'cancelled');
  assert.equal(t.runs[1].aborted, true);
  t.runs[0].resolve({ downloadUrl: '', downloadRequiresHost: false, key: 'k' });
  await until(async () => (await t.call('GET', `/jobs?id=${ids[0]}`)).json.job.state === 'done');
  assert.equal(t.runs.length, 2);
  const done = (await t.call('GET', `/jobs/${ids[0]}`)).json.job;
  assert.equal(done.sent, 10);
  assert.equal(done.downloadRequiresHost, true);
  assert.equal((await t.call('POST', `/jobs/${ids[0]}/cancel`)).json.job.state, 'done');
  const listed = (await t.call('GET', '/jobs')).json.jobs.map((j) => j.id);
  assert.deepEqual(listed, [...ids].reverse());

  // Fill the store with running jobs: the 51st is refused and nothing is dropped.
  const small = setup();
  const f = small.file('x', 1);
  const first = (await small.call('POST', '/jobs', { path: f })).json.job.id;
  for (let i = 1; i < 50; i += 1) await small.call('POST', '/jobs', { path: f });
  const refused = await small.call('POST', '/jobs', { path: f });
  assert.equal(code(refused), '429 too_many_jobs');
  assert.equal(refused.json.error.message, 'too many active uploads (50); wait for one to finish');
  small.runs[0].reject(new ca.BridgeError('upload_failed', 'storage said no', 502));
  await until(async () => (await small.call('GET', `/jobs/${first}`)).json.job.state === 'failed');
  assert.deepEqual((await small.call('GET', `/jobs/${first}`)).json.job.error, { code: 'upload_failed', message: 'storage said no' });
  assert.equal((await small.call('POST', '/jobs', { path: f })).status, 202);
  assert.equal(code(await small.call('GET', `/jobs/${first}`)), '404 job_not_found');
});

test('downloads through the Host: only the same file, with its disposition', async () => {
  const t = setup();
  const p = t.file('plan.txt', 9);
  const id = (await t.call('POST', '/jobs', { path: p, name: 'plan ä (1).txt' })).json.job.id;
  assert.equal(code(await t.call('GET', `/jobs/${id}/download`)), '409 job_not_ready');
  t.runs[0].resolve({ downloadUrl: null });
  await until(async () => (await t.call('GET', `/jobs/${id}`)).json.job.state === 'done');
  const dl = await t.call('GET', `/jobs/download?id=${id}`);
  assert.equal(dl.status, 200);
  assert.equal(dl.text, '\x07'.repeat(9));
  assert.equal(dl.headers.get('content-length'), '9');
  assert.equal(dl.headers.get('content-disposition'), `attachment; filename="plan _ (1).txt"; filename*=UTF-8''plan%20%C3%A4%20%281%29.txt`);
  fs.rmSync(p);
  fs.writeFileSync(p, 'other bytes');
  assert.equal(code(await t.call('GET', `/jobs/${id}/download`)), '404 download_unavailable');
  fs.rmSync(p);
  assert.equal(code(await t.call('GET', `/jobs/${id}/download`)), '404 download_unavailable');
  const direct = (await t.call('POST', '/jobs', { path: t.file('d', 1) })).json.job.id;
  t.runs[1].resolve({ downloadUrl: 'https://cdn/x' });
  await until(async () => (await t.call('GET', `/jobs/${direct}`)).json.job.state === 'done');
  assert.equal(code(await t.call('GET', `/jobs/${direct}/download`)), '409 download_has_direct_url');
});

test('dispatch table', async () => {
  const t = setup();
  const rows = [
    ['GET', '/jobs/cancel', undefined, '404 job_not_found'], ['POST', '/jobs/download', '{}', '405 method_not_allowed'],
    ['PUT', '/jobs', undefined, '405 method_not_allowed'], ['POST', '/config', undefined, '405 method_not_allowed'],
    ['GET', '/test', undefined, '405 method_not_allowed'], ['GET', '/nope', undefined, '404 not_found'],
    ['GET', '/jobs/%E0%A4%A', undefined, '500 internal_error'], ['POST', '/jobs/cancel', '{}', '400 bad_request'],
    ['GET', '/jobs/download', undefined, '400 bad_request'], ['POST', '/test', '{"config": 1}', '400 bad_request'],
    ['POST', '/test', '{"config": {"enabled": true}}', '400 config_invalid'], ['DELETE', '/jobs/x', undefined, '405 method_not_allowed'],
  ];
  for (const [method, p, body, expected] of rows) assert.equal(code(await t.call(method, p, body)), expected, `${method} ${p}`);
  assert.equal((await t.call('PUT', '/jobs')).json.error.message, 'PUT is not allowed; use GET');
  const tested = await t.call('POST', '/test', { config: { provider: 'http', http: { uploadUrl: 'http://x/' } } });
  assert.deepEqual(tested.json, { ok: true, detail: 'reached' });
  assert.equal(tested.headers.get('cache-control'), 'no-store');
});

test('the prefix route admits first and limits bodies', async () => {
  const t = setup();
  let admit = () => ({ peer: 'owner' });
  const server = http.createServer((req, res) => ca.handleNodeRequest({ admit: (h) => admit(h) }, t.app, req, res));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}${ca.API_BASE}`;
  try {
    const post = (p, body, headers = {}) => fetch(base + p, { method: 'POST', body, headers });
    assert.equal((await post('/jobs', 'not json')).status, 400);
    const big = await new Promise((resolve) => {
      const req = http.request(`${base}/jobs`, { method: 'POST', headers: { 'content-length': '2000000' } }, (res) => {
        let text = ''; res.on('data', (c) => { text += c; }); res.on('end', () => resolve({ status: res.statusCode, text }));
      });
      req.on('error', () => {});
      req.write('x');
    });
    assert.equal(big.status, 413);
    assert.equal(JSON.parse(big.text).error.code, 'payload_too_large');
    const streamed = await post('/jobs', 'x'.repeat(1048577));
    assert.equal(streamed.status, 413);
    for (const [rejection, status, text] of [[403, 403, 'forbidden'], [401, 401, 'unauthorized'], [undefined, 401, 'unauthorized']]) {
      admit = () => (rejection === undefined ? null : { rejection });
      const res = await post('/jobs', JSON.stringify({ path: t.file('z', 1) }));
      assert.deepEqual([res.status, await res.text(), res.headers.get('content-type')], [status, text, 'text/plain; charset=utf-8']);
    }
    admit = () => { throw new Error('no authentication service'); };
    const lines = [];
    const write = process.stderr.write;
    process.stderr.write = (chunk) => { lines.push(String(chunk)); return true; };
    let res;
    try { res = await fetch(`${base}/jobs`); } finally { process.stderr.write = write; }
    assert.deepEqual([res.status, await res.text()], [401, 'unauthorized']);
    assert.deepEqual(lines, ['[cloud-artifact] admission failed: no authentication service\n']);
    assert.deepEqual(t.manager.listJobs(), [], 'refused requests reach no route');
  } finally {
    server.closeAllConnections();
    server.close();
  }
});

test('no reply carries a key, a password or a configured header', async () => {
  const secrets = { secretAccessKey: 'S3-SECRET-VALUE', password: 'DAV-SECRET-VALUE', header: 'HEADER-SECRET-VALUE' };
  const t = setup({
    provider: 's3', s3: { endpoint: 'http://127.0.0.1:9', bucket: 'b', accessKeyId: 'AK', secretAccessKey: secrets.secretAccessKey },
    webdav: { baseUrl: 'http://x/', password: secrets.password }, http: { uploadUrl: 'http://x/', headers: { auth: secrets.header } },
  });
  const replies = [
    await t.call('GET', '/config'), await t.call('POST', '/jobs', { path: t.file('s', 1) }), await t.call('GET', '/jobs'),
    await t.call('POST', '/test', { config: { provider: 's3', s3: { endpoint: 'ftp://x', bucket: 'b', accessKeyId: 'a', secretAccessKey: secrets.secretAccessKey } } }),
  ];
  for (const r of replies) for (const secret of Object.values(secrets)) assert.ok(!r.text.includes(secret), r.text);
  assert.deepEqual(replies[0].json, { enabled: true, provider: 's3', maxBytes: 10 });
});
