// Uploads against real storage servers on loopback: s3rver (S3, path style, Signature V4 checked),
// webdav-server with Basic authentication, and a Python HTTP upload receiver.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import S3rver from 's3rver';
import { v2 as webdav } from 'webdav-server';
import * as ca from '../../src/bridge_plugins/cloud_artifact.mjs';
import { tempDir } from './helpers.mjs';

const MiB = 1048576;
const root = tempDir('storage');
const sample = (name, bytes) => {
  const p = path.join(root, name);
  const data = Buffer.alloc(bytes);
  for (let i = 0; i < bytes; i += 4096) data[i] = (i / 4096) % 251;
  fs.writeFileSync(p, data);
  return p;
};
const job = (p, name = '') => ({ id: 'j', path: p, name, bytes: fs.statSync(p).size });
const file = (p) => ({ path: p, bytes: fs.statSync(p).size });
const failure = async (promise) => { try { await promise; return 'resolved'; } catch (e) { return `${e.code}:${e.status}:${e.message}`; } };

const python = process.env.VEK_SYSTEM_PYTHON || 'python3';

// Starts one of the Python helpers of this folder and reads the port it prints.
async function pythonHelper(script, args) {
  const child = spawn(python, [path.join(import.meta.dirname, script), ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(Number(String(d).trim())));
    child.once('exit', (c) => reject(new Error(`${script} ended with ${c}`)));
  });
  return { child, port };
}

describe('S3 against s3rver', () => {
  let s3server;
  let proxy;
  let endpoint;
  const section = (extra = {}) => ca.validateConfigObject({
    enabled: true, provider: 's3',
    s3: { endpoint, bucket: 'artifacts', accessKeyId: 'S3RVER', secretAccessKey: 'S3RVER', pathStyle: true, prefix: 'vek-artifacts/', ...extra },
  });
  before(async () => {
    s3server = new S3rver({ address: '127.0.0.1', port: 0, silent: true, directory: path.join(root, 's3'), configureBuckets: [{ name: 'artifacts' }] });
    const { port } = await s3server.run();
    // s3rver accepts any V4 signature: a checking proxy in front of it holds the secret.
    const seenLog = path.join(root, 's3-requests.log');
    const helper = await pythonHelper('sigv4_proxy.py', [String(port), 'S3RVER', 'S3RVER', seenLog]);
    proxy = {
      child: helper.child,
      get seen() { return fs.existsSync(seenLog) ? fs.readFileSync(seenLog, 'utf8').split('\n').filter(Boolean) : []; },
      clear() { fs.rmSync(seenLog, { force: true }); },
    };
    endpoint = `http://127.0.0.1:${helper.port}`;
  });
  after(async () => { proxy.child.kill(); s3server.httpServer.closeAllConnections(); await s3server.close(); });

  test('a wrong secret is refused', async () => {
    const provider = ca.createS3Provider(section({ secretAccessKey: 'not-the-secret' }));
    const message = await failure(provider.test());
    assert.match(message, /^provider_test_failed:502:S3 GET probe got HTTP 403 SignatureDoesNotMatch: .*; check accessKeyId\/secretAccessKey, region and bucket permissions$/);
    assert.doesNotMatch(message, /not-the-secret/);
    assert.match(await failure(provider.upload(job(sample('w', 10)), file(path.join(root, 'w')), () => {}, new AbortController().signal)),
      /^upload_failed:502:S3 PutObject failed \(HTTP 403\): SignatureDoesNotMatch; .*key=vek-artifacts\/\d{8}T\d{6}Z-[0-9a-f]{8}-w$/);
  });

  test('the test route passes with the right secret', async () => {
    assert.match(await ca.createS3Provider(section()).test(), /^S3 bucket "artifacts" is reachable at 127\.0\.0\.1:\d+ \(HEAD bucket HTTP 200\)$/);
  });

  const sizes = [
    ['8 MiB in one PUT', 8 * MiB, ['PUT '], [8 * MiB]],
    ['8 MiB + 1 in two parts', 8 * MiB + 1, ['POST uploads', 'PUT partNumber,uploadId', 'PUT partNumber,uploadId', 'POST uploadId'], [8 * MiB, 8 * MiB + 1]],
    ['20 MiB in three parts', 20 * MiB, ['POST uploads', 'PUT partNumber,uploadId', 'PUT partNumber,uploadId', 'PUT partNumber,uploadId', 'POST uploadId'], [8 * MiB, 16 * MiB, 20 * MiB]],
  ];
  for (const [label, bytes, requests, marks] of sizes) {
    test(label, async () => {
      const p = sample(`s3-${bytes}.bin`, bytes);
      proxy.clear();
      const reports = [];
      const result = await ca.createS3Provider(section()).upload(job(p, '构建 产物.bin'), file(p), (n) => reports.push(n), new AbortController().signal);
      assert.deepEqual(proxy.seen, requests);
      for (const mark of marks) assert.ok(reports.includes(mark), `progress reaches ${mark}`);
      assert.ok(reports.every((n, i) => i === 0 || n >= reports[i - 1]), 'progress never goes back');
      assert.match(result.key, /^vek-artifacts\/\d{8}T\d{6}Z-[0-9a-f]{8}-bin$/);
      assert.equal(result.downloadRequiresHost, false);
      const got = Buffer.from(await (await fetch(result.downloadUrl)).arrayBuffer());
      assert.ok(got.equals(fs.readFileSync(p)), 'the presigned link gives the same bytes');
    });
  }

  test('a cancel during a part aborts the multipart upload', async () => {
    const p = sample('cancel.bin', 17 * MiB);
    proxy.clear();
    const controller = new AbortController();
    const outcome = failure(ca.createS3Provider(section()).upload(job(p), file(p), (n) => { if (n > 9 * MiB) controller.abort(); }, controller.signal));
    assert.equal(await outcome, 'undefined:undefined:aborted');
    assert.ok(proxy.seen.includes('DELETE uploadId'), proxy.seen.join(' | '));
    assert.equal(proxy.seen.filter((r) => r.startsWith('POST uploadId')).length, 0, 'never completed');
  });

  test('a public base URL names the object', async () => {
    const p = sample('pub.txt', 3);
    const r = await ca.createS3Provider(section({ publicBaseUrl: 'https://cdn.example/{key}?x=1' })).upload(job(p), file(p), () => {}, new AbortController().signal);
    assert.match(r.downloadUrl, /^https:\/\/cdn\.example\/vek-artifacts\/\d{8}T\d{6}Z-[0-9a-f]{8}-pub\.txt\?x=1$/);
  });
});

describe('WebDAV against webdav-server', () => {
  let server;
  let base;
  const store = path.join(root, 'dav');
  const config = (extra = {}) => ca.validateConfigObject({
    provider: 'webdav', webdav: { baseUrl: `${base}/builds/nightly`, username: 'dav', password: 'dav-secret', ...extra },
  });
  before(async () => {
    fs.mkdirSync(path.join(store, 'builds'), { recursive: true });
    const users = new webdav.SimpleUserManager();
    const user = users.addUser('dav', 'dav-secret', false);
    const rights = new webdav.SimplePathPrivilegeManager();
    rights.setRights(user, '/', ['all']);
    server = new webdav.WebDAVServer({
      hostname: '127.0.0.1', port: 0, requireAuthentification: true, privilegeManager: rights,
      httpAuthentication: new webdav.HTTPBasicAuthentication(users, 'tests'),
    });
    await new Promise((resolve, reject) => server.setFileSystem('/', new webdav.PhysicalFileSystem(store), (ok) => (ok ? resolve() : reject(new Error('mount')))));
    await new Promise((r) => server.start(() => r()));
    base = `http://127.0.0.1:${server.server.address().port}`;
  });
  after(() => new Promise((r) => { server.server.closeAllConnections(); server.stop(() => r()); }));

  test('a missing collection is made and the PUT repeated', async () => {
    const p = sample('dav.apk', 70000);
    const r = await ca.createWebdavProvider(config()).upload(job(p), file(p), () => {}, new AbortController().signal);
    assert.equal(r.downloadUrl, null);
    assert.equal(r.downloadRequiresHost, true);
    assert.ok(fs.readFileSync(path.join(store, 'builds', 'nightly', r.key)).equals(fs.readFileSync(p)));
  });

  test('its test and a wrong password', async () => {
    assert.match(await ca.createWebdavProvider(config()).test(), /^WebDAV PROPFIND ok on 127\.0\.0\.1:\d+ \(HTTP 207\)$/);
    const message = await failure(ca.createWebdavProvider(config({ password: 'wrong-pass' })).test());
    assert.equal(message, 'provider_test_failed:502:WebDAV authentication failed (HTTP 401); check username/password');
  });
});

describe('HTTP upload against a Python receiver', () => {
  let child;
  let port;
  const log = path.join(root, 'received.jsonl');
  const config = (mode, extra = {}) => ca.validateConfigObject({
    provider: 'http', http: { uploadUrl: `http://127.0.0.1:${port}/${mode}/{key}`, headers: { 'x-upload-token': 't0ken' }, ...extra },
  });
  before(async () => {
    ({ child, port } = await pythonHelper('http_receiver.py', [log]));
  });
  after(() => child.kill());

  test('answers 204, 302 and 500', async () => {
    const p = sample('h.bin', 5000);
    const r = await ca.createHttpProvider(config('ok', { downloadBaseUrl: 'https://dl.example/files/' })).upload(job(p), file(p), () => {}, new AbortController().signal);
    assert.match(r.downloadUrl, /^https:\/\/dl\.example\/files\/\d{8}T\d{6}Z-[0-9a-f]{8}-h\.bin$/);
    const received = JSON.parse(fs.readFileSync(log, 'utf8').trim().split('\n').at(-1));
    assert.deepEqual(received, { method: 'PUT', key: r.key, bytes: 5000, contentType: 'application/octet-stream' });
    assert.match(await failure(ca.createHttpProvider(config('moved')).upload(job(p), file(p), () => {}, new AbortController().signal)),
      /^upload_failed:502:HTTP PUT upload failed \(HTTP 302\) at 127\.0\.0\.1:\d+: storage is down$/);
    assert.match(await failure(ca.createHttpProvider(config('fail', { method: 'post', headers: { 'x-upload-token': 't0ken', 'Content-Type': 'text/plain' } }))
      .upload(job(p), file(p), () => {}, new AbortController().signal)), /^upload_failed:502:HTTP POST upload failed \(HTTP 500\)/);
    assert.equal(JSON.parse(fs.readFileSync(log, 'utf8').trim().split('\n').at(-1)).contentType, 'text/plain');
  });

  test('the test route texts', async () => {
    assert.match(await ca.createHttpProvider(config('ok')).test(), /^HTTP upload endpoint reachable on 127\.0\.0\.1:\d+ \(OPTIONS HTTP 204\)$/);
    assert.equal(await failure(ca.createHttpProvider(config('ok', { headers: { 'x-upload-token': 'wrong' } })).test()),
      'provider_test_failed:502:HTTP upload endpoint rejected credentials (OPTIONS HTTP 403); check the configured headers');
  });

  test('an idle upload times out', async () => {
    const p = sample('stall.bin', 10);
    const url = `http://127.0.0.1:${port}/stall/k`;
    const outcome = await failure(ca.httpRequest(url, {
      method: 'PUT', headers: { 'x-upload-token': 't0ken' }, body: ca.fileBodyStream(p), contentLength: 10, timeoutMs: 300, errorCode: 'upload_failed',
    }));
    assert.equal(outcome, 'upload_failed:504:request timed out after 300ms');
  });
});

describe('answers the transport bounds', () => {
  test('a body over the cap, a broken answer, an unusable URL', async () => {
    const server = http.createServer((req, res) => {
      if (req.url === '/big') { res.writeHead(200, { 'content-length': 2 * MiB }); res.end(Buffer.alloc(2 * MiB)); return; }
      res.writeHead(200, { 'content-length': 100 });
      res.write('partial');
      setTimeout(() => res.destroy(), 20);
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const at = `http://127.0.0.1:${server.address().port}`;
    try {
      assert.equal(await failure(ca.httpRequest(`${at}/big`)), 'request_failed:502:response body exceeded 1048576 bytes');
      assert.equal(await failure(ca.httpRequest(`${at}/cut`)), 'request_failed:502:response aborted');
      assert.equal(await failure(ca.httpRequest('ftp://x/')), 'request_failed:500:unsupported URL protocol ftp:');
      assert.match(await failure(ca.httpRequest('nope')), /^request_failed:500:invalid URL nope: /);
    } finally {
      server.closeAllConnections();
      server.close();
    }
  });
});
