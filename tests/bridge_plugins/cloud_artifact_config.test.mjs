import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as ca from '../../src/bridge_plugins/cloud_artifact.mjs';
import { tempDir, writeJson } from './helpers.mjs';

const s3 = { endpoint: 'http://127.0.0.1:9000', bucket: 'b', accessKeyId: 'AK', secretAccessKey: 'SECRETKEY' };
const err = (fn) => { try { fn(); return 'ok'; } catch (e) { return `${e.code}:${e.status}:${e.message}`; } };

test('configuration checks', () => {
  const cases = [
    [{}, false, 'ok'],
    [[], false, 'config_invalid:400:cloud storage config must be a JSON object'],
    [{ version: 2 }, false, 'config_invalid:400:"version" must be 1'],
    [{ version: '1' }, false, 'config_invalid:400:"version" must be 1'],
    [{ maxBytes: 0 }, false, 'config_invalid:400:"maxBytes" must be a positive integer'],
    [{ maxBytes: 1.5 }, false, 'config_invalid:400:"maxBytes" must be a positive integer'],
    [{ maxBytes: '10' }, false, 'config_invalid:400:"maxBytes" must be a positive integer'],
    [{ provider: 'ftp' }, false, 'config_invalid:400:"provider" must be one of s3, webdav, http'],
    [{ enabled: true }, true, 'config_invalid:400:"provider" must be one of s3, webdav, http'],
    [{ provider: 's3' }, false, 'config_invalid:400:"s3" settings are missing'],
    [{ provider: 's3', s3: { ...s3, region: '' } }, true, 'config_invalid:400:"s3.region" must be a non-empty string'],
    [{ provider: 's3', s3: { ...s3, endpoint: 'ftp://x' } }, true, 'config_invalid:400:"s3.endpoint" must use http:// or https://'],
    [{ provider: 's3', s3: { ...s3, pathStyle: 'yes' } }, true, 'config_invalid:400:"s3.pathStyle" must be a boolean'],
    [{ provider: 's3', s3: { ...s3, bucket: ' ' } }, true, 'config_invalid:400:"s3.bucket" must be a non-empty string'],
    [{ provider: 'webdav', webdav: { baseUrl: 'http://d/', publicBaseUrl: 'cdn/{key}' } }, true, 'config_invalid:400:"webdav.publicBaseUrl" is not a valid URL'],
    [{ provider: 'webdav', webdav: { baseUrl: 'http://d/', password: 5 } }, true, 'config_invalid:400:"webdav.password" must be a string'],
    [{ provider: 'http', http: { uploadUrl: 'http://u/{key}', method: 'get' } }, true, 'config_invalid:400:"http.method" must be PUT, POST or PATCH'],
    [{ provider: 'http', http: { uploadUrl: 'http://u/{key}', headers: { 'X-N': 5 } } }, true, 'config_invalid:400:"http.headers.X-N" must be a string'],
    [{ provider: 'http', http: { uploadUrl: 'http://u/{key}', headers: [] } }, true, 'config_invalid:400:"http.headers" must be an object'],
    [{ provider: 'http', http: { uploadUrl: '{key}' } }, true, 'config_invalid:400:"http.uploadUrl" is not a valid URL'],
  ];
  for (const [input, requireProvider, expected] of cases) {
    assert.equal(err(() => ca.validateConfigObject(input, { requireProvider })), expected, JSON.stringify(input));
  }
  assert.deepEqual(ca.validateConfigObject({}, { requireProvider: false }), { version: 1, enabled: false, provider: null, maxBytes: 2147483648 });
  assert.equal(ca.validateConfigObject({ enabled: 'true' }, { requireProvider: false }).enabled, false);
  const normal = ca.validateConfigObject({ provider: 's3', s3: { ...s3, bucket: ' b ' }, webdav: 7 });
  assert.deepEqual(normal.s3, { ...s3, region: 'us-east-1', prefix: '', pathStyle: false, publicBaseUrl: '' });
  assert.equal(normal.webdav, undefined);
  const h = ca.validateConfigObject({ provider: 'http', http: { uploadUrl: ' http://u/{key} ', method: 'patch', headers: { A: ' v ' } } });
  assert.deepEqual(h.http, { uploadUrl: ' http://u/{key} ', method: 'PATCH', headers: { A: ' v ' }, downloadBaseUrl: '' });
});

test('the file on disk: path rule, snapshot and usable configuration', async () => {
  const dir = tempDir('cfg');
  const file = path.join(dir, 'cloud-storage.json');
  const env = { VEK_CLOUD_ARTIFACT_CONFIG: file };
  assert.equal(ca.resolveConfigPath({ VEK_CLOUD_ARTIFACT_CONFIG: '   ' }), ca.defaultConfigPath());
  assert.equal(ca.resolveConfigPath({ VEK_CLOUD_ARTIFACT_CONFIG: ' /x ' }), ' /x ');
  const usable = async () => { try { await ca.requireUsableConfig(env); return 'ok'; } catch (e) { return `${e.code}:${e.status}`; } };
  const rows = [
    [null, 'config_missing:503', { enabled: false, provider: null, maxBytes: 2147483648 }],
    ['{not json', 'config_invalid:500', { enabled: false, provider: null, maxBytes: 2147483648 }],
    [{ version: 3 }, 'config_invalid:400', { enabled: false, provider: null, maxBytes: 2147483648 }],
    [{ enabled: false, provider: 's3', s3 }, 'bridge_disabled:409', { enabled: false, provider: 's3', maxBytes: 2147483648 }],
    [{ enabled: true }, 'config_invalid:400', { enabled: true, provider: null, maxBytes: 2147483648 }],
    [{ enabled: true, provider: 's3', s3, maxBytes: 5 }, 'ok', { enabled: true, provider: 's3', maxBytes: 5 }],
  ];
  for (const [content, expected, summary] of rows) {
    fs.rmSync(file, { force: true });
    if (content !== null) writeJson(file, content);
    assert.equal(await usable(), expected, JSON.stringify(content));
    assert.deepEqual(ca.configSummaryFromSnapshot(ca.readConfigSnapshot(env)), summary);
  }
  fs.rmSync(file);
  fs.mkdirSync(file);
  assert.equal(await usable(), 'config_unreadable:500');
});

test('object keys, templates and encodings', () => {
  const time = Date.UTC(2026, 11, 15, 9, 30, 5, 123);
  assert.equal(ca.makeObjectKey('vek-artifacts', 'My Build.apk', time, '0badf00d'), 'vek-artifacts/20261215T093005Z-0badf00d-My_Build.apk');
  assert.match(ca.makeObjectKey('', 'a', time), /^20261215T093005Z-[0-9a-f]{8}-a$/);
  const names = [
    ['C:\\builds\\app (1).apk', 'app_1_.apk'], ['..hidden', 'hidden'], ['___', 'artifact'], ['构建.zip', 'zip'],
    ['../../etc/passwd', 'passwd'], ['构建', 'artifact'], [`${'a'.repeat(190)}.tar.gz`, `${'a'.repeat(113)}.tar.gz`],
  ];
  for (const [input, out] of names) assert.equal(ca.safeObjectFileName(input), out, input);
  for (const [input, out] of [['/builds', 'builds/'], ['   ', ''], ['//a//', 'a//'], [7, '']]) assert.equal(ca.normalizeKeyPrefix(input), out);
  assert.equal(ca.applyKeyTemplate('http://x/{key}?k={key}', 'a/b'), 'http://x/a%2Fb?k=a%2Fb');
  assert.equal(ca.applyKeyTemplate('http://x/up///', 'k'), 'http://x/up/k');
  assert.equal(ca.encodeRfc3986("a!'()*~ ä"), 'a%21%27%28%29%2A~%20%C3%A4');
  assert.deepEqual(ca.basicAuthHeaders('', ''), {});
  assert.deepEqual(ca.basicAuthHeaders('', 'pw'), { authorization: `Basic ${Buffer.from(':pw').toString('base64')}` });
  assert.equal(ca.contentDisposition('plan ä (1).txt'), `attachment; filename="plan _ (1).txt"; filename*=UTF-8''plan%20%C3%A4%20%281%29.txt`);
  assert.equal(ca.encodeS3Key('p/a b/c'), 'p/a%20b/c');
});

// The example of the published Signature V4 documentation (GET of an object with a range header).
test('signature V4 matches the published example', () => {
  const creds = { accessKeyId: 'AKIAIOSFODNN7EXAMPLE', secretAccessKey: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY', region: 'us-east-1' };
  const headers = ca.signAwsRequest('GET', 'https://examplebucket.s3.amazonaws.com/test.txt', creds, ca.EMPTY_SHA256,
    { range: 'bytes=0-9' }, Date.UTC(2013, 4, 24));
  assert.equal(headers.authorization, 'AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, '
    + 'SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41');
  const url = ca.presignAwsUrl('https://examplebucket.s3.amazonaws.com/test.txt', creds, 86400, Date.UTC(2013, 4, 24));
  assert.match(url, /X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404$/);
  assert.equal(ca.canonicalUri('/a%2Fb/c d'), '/a%2Fb/c%20d');
  assert.equal(ca.canonicalQueryString(new URLSearchParams('uploads&b=2&a=z&a=y')), 'a=y&a=z&b=2&uploads=');
});
