// Cloud artifact upload for the Host: a phone asks the Host to upload a file of this computer to the
// storage configured in the desktop's cloud storage settings (S3, WebDAV or a plain HTTP endpoint),
// follows the job and gets a link. One self-contained module: Node built-ins only.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { Transform } from 'node:stream';

export const name = 'cloud-artifact';
export const inject = ['connection', 'connection.authentication'];
export const API_BASE = '/api/cloud-artifact';
export const MAX_RETAINED_JOBS = 50;
export const MAX_CONCURRENT_UPLOADS = 2;
export const MAX_REQUEST_BODY_BYTES = 1048576;
export const DEFAULT_MAX_BYTES = 2147483648;
export const CONFIG_ENV = 'VEK_CLOUD_ARTIFACT_CONFIG';
export const DEFAULT_CONFIG_RELATIVE_PATH = '.config/veknative/cloud-storage.json';
export const SUPPORTED_PROVIDERS = ['s3', 'webdav', 'http'];
export const UPLOAD_TIMEOUT_MS = 1800000;
export const PROBE_TIMEOUT_MS = 20000;
export const MAX_RESPONSE_BYTES = 1048576;
export const PART_SIZE = 8388608;
export const PRESIGN_EXPIRES_SECONDS = 86400;
export const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';
export const UNSIGNED_PAYLOAD = 'UNSIGNED-PAYLOAD';
const PROBE_EXPIRES_SECONDS = 300;

// ---- errors and replies ----

export class BridgeError extends Error {
  constructor(code, message, status = 400) {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
    this.status = status;
  }
}

const messageOf = (value) => (value instanceof Error ? value.message : String(value));

export function toBridgeError(value, code = 'internal_error', status = 500) {
  if (value instanceof BridgeError) return value;
  return new BridgeError(code, messageOf(value), status);
}

export function abortError() {
  const e = new Error('aborted');
  e.name = 'AbortError';
  return e;
}

export const isAbortError = (e) => e instanceof Error && e.name === 'AbortError';
export const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

export function jsonResponse(value, status = 200, extra = {}) {
  return new Response(JSON.stringify(value), {
    status,
    headers: { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store', ...extra },
  });
}

export function errorResponse(error) {
  const e = toBridgeError(error);
  return jsonResponse({ error: { code: e.code, message: e.message } }, e.status);
}

// ---- configuration ----

export const defaultConfigPath = () => path.join(os.homedir(), '.config', 'veknative', 'cloud-storage.json');

export function resolveConfigPath(env = process.env) {
  const v = env[CONFIG_ENV];
  return typeof v === 'string' && v.trim() !== '' ? v : defaultConfigPath();
}

const invalid = (message) => new BridgeError('config_invalid', message, 400);

function requiredString(section, key, field) {
  const v = section[key];
  if (typeof v !== 'string' || v.trim() === '') throw invalid(`"${field}" must be a non-empty string`);
  return v.trim();
}

function optionalString(section, key, field) {
  const v = section[key];
  if (v === undefined || v === null) return '';
  if (typeof v !== 'string') throw invalid(`"${field}" must be a string`);
  return v.trim();
}

function checkHttpUrl(text, field) {
  let url;
  try { url = new URL(text); } catch { throw invalid(`"${field}" is not a valid URL`); }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw invalid(`"${field}" must use http:// or https://`);
}

function httpUrl(section, key, field) {
  const text = requiredString(section, key, field);
  checkHttpUrl(text, field);
  return text;
}

function optionalHttpUrl(section, key, field) {
  const text = optionalString(section, key, field);
  if (text !== '') checkHttpUrl(text, field);
  return text;
}

function templateProbe(text) {
  return text.includes('{key}') ? text.split('{key}').join('vek-probe') : `${text.replace(/\/+$/, '')}/vek-probe`;
}

function downloadTemplate(section, key, field) {
  const text = optionalString(section, key, field);
  if (text !== '') checkHttpUrl(templateProbe(text), field);
  return text;
}

const SECTION_RULES = {
  s3(s) {
    if (s.pathStyle !== undefined && typeof s.pathStyle !== 'boolean') throw invalid('"s3.pathStyle" must be a boolean');
    const endpoint = httpUrl(s, 'endpoint', 's3.endpoint');
    const region = s.region === undefined || s.region === null ? 'us-east-1' : requiredString(s, 'region', 's3.region');
    return {
      endpoint, region,
      bucket: requiredString(s, 'bucket', 's3.bucket'),
      accessKeyId: requiredString(s, 'accessKeyId', 's3.accessKeyId'),
      secretAccessKey: requiredString(s, 'secretAccessKey', 's3.secretAccessKey'),
      prefix: optionalString(s, 'prefix', 's3.prefix'),
      pathStyle: s.pathStyle === true,
      publicBaseUrl: optionalHttpUrl(s, 'publicBaseUrl', 's3.publicBaseUrl'),
    };
  },
  webdav(s) {
    return {
      baseUrl: httpUrl(s, 'baseUrl', 'webdav.baseUrl'),
      username: optionalString(s, 'username', 'webdav.username'),
      password: optionalString(s, 'password', 'webdav.password'),
      publicBaseUrl: downloadTemplate(s, 'publicBaseUrl', 'webdav.publicBaseUrl'),
    };
  },
  http(s) {
    const method = (optionalString(s, 'method', 'http.method').toUpperCase()) || 'PUT';
    if (!['PUT', 'POST', 'PATCH'].includes(method)) throw invalid('"http.method" must be PUT, POST or PATCH');
    const headers = {};
    if (s.headers !== undefined && s.headers !== null) {
      if (!isRecord(s.headers)) throw invalid('"http.headers" must be an object');
      for (const [k, v] of Object.entries(s.headers)) {
        if (typeof v !== 'string') throw invalid(`"http.headers.${k}" must be a string`);
        headers[k] = v;
      }
    }
    if (typeof s.uploadUrl !== 'string' || s.uploadUrl.trim() === '') throw invalid('"http.uploadUrl" must be a non-empty string');
    const uploadUrl = s.uploadUrl;
    checkHttpUrl(uploadUrl.includes('{key}') ? uploadUrl.split('{key}').join('vek-probe') : uploadUrl, 'http.uploadUrl');
    return { uploadUrl, method, headers, downloadBaseUrl: downloadTemplate(s, 'downloadBaseUrl', 'http.downloadBaseUrl') };
  },
};

export function validateConfigObject(input, { requireProvider = true } = {}) {
  if (!isRecord(input)) throw invalid('cloud storage config must be a JSON object');
  if (input.version !== undefined && input.version !== 1) throw invalid('"version" must be 1');
  const enabled = input.enabled === true;
  let maxBytes = DEFAULT_MAX_BYTES;
  if (input.maxBytes !== undefined && input.maxBytes !== null) {
    if (typeof input.maxBytes !== 'number' || !Number.isInteger(input.maxBytes) || input.maxBytes <= 0) {
      throw invalid('"maxBytes" must be a positive integer');
    }
    maxBytes = input.maxBytes;
  }
  let provider = null;
  if (input.provider !== undefined && input.provider !== null) {
    if (!SUPPORTED_PROVIDERS.includes(input.provider)) throw invalid(`"provider" must be one of ${SUPPORTED_PROVIDERS.join(', ')}`);
    provider = input.provider;
  } else if (requireProvider) {
    throw invalid(`"provider" must be one of ${SUPPORTED_PROVIDERS.join(', ')}`);
  }
  const out = { version: 1, enabled, provider, maxBytes };
  if (provider) {
    if (!isRecord(input[provider])) throw invalid(`"${provider}" settings are missing`);
    out[provider] = SECTION_RULES[provider](input[provider]);
  }
  return out;
}

export function readConfigSnapshot(env = process.env) {
  const configPath = resolveConfigPath(env);
  let text;
  try {
    text = fs.readFileSync(configPath, 'utf8');
  } catch (e) {
    if (e && e.code === 'ENOENT') return { configPath, exists: false, config: null, error: null };
    return { configPath, exists: true, config: null, error: new BridgeError('config_unreadable', `failed to read ${configPath}: ${messageOf(e)}`, 500) };
  }
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    return { configPath, exists: true, config: null, error: new BridgeError('config_invalid', `invalid JSON in ${configPath}: ${messageOf(e)}`, 500) };
  }
  try {
    return { configPath, exists: true, config: validateConfigObject(parsed, { requireProvider: false }), error: null };
  } catch (e) {
    return { configPath, exists: true, config: null, error: toBridgeError(e) };
  }
}

export function configSummaryFromSnapshot(snapshot) {
  if (snapshot.config && !snapshot.error) {
    return { enabled: snapshot.config.enabled === true, provider: snapshot.config.provider ?? null, maxBytes: snapshot.config.maxBytes };
  }
  return { enabled: false, provider: null, maxBytes: DEFAULT_MAX_BYTES };
}

export async function requireUsableConfig(env = process.env) {
  const snapshot = readConfigSnapshot(env);
  if (!snapshot.exists) throw new BridgeError('config_missing', `cloud storage config not found at ${snapshot.configPath}`, 503);
  if (snapshot.error) throw snapshot.error;
  if (snapshot.config.enabled !== true) {
    throw new BridgeError('bridge_disabled', 'cloud artifact transfer is disabled in the desktop cloud storage settings', 409);
  }
  if (!snapshot.config.provider) throw invalid('no cloud storage provider is configured');
  return { config: snapshot.config, configPath: snapshot.configPath };
}

// ---- transport and object keys ----

export function encodeRfc3986(value) {
  let out = '';
  for (const byte of Buffer.from(String(value), 'utf8')) {
    const c = String.fromCharCode(byte);
    out += /[A-Za-z0-9\-._~]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

export function applyKeyTemplate(template, key) {
  const encoded = encodeRfc3986(key);
  return template.includes('{key}') ? template.split('{key}').join(encoded) : `${template.replace(/\/+$/, '')}/${encoded}`;
}

export function normalizeKeyPrefix(prefix) {
  if (typeof prefix !== 'string') return '';
  const p = prefix.trim().replace(/^\/+/, '');
  if (p === '') return '';
  return p.endsWith('/') ? p : `${p}/`;
}

export function safeObjectFileName(fileName) {
  const last = String(fileName).split(/[/\\]/).pop();
  let s = last.replace(/[^A-Za-z0-9._-]+/g, '_').replace(/^[._]+/, '').replace(/_+$/, '');
  if (s === '') s = 'artifact';
  return s.length > 120 ? s.slice(-120) : s;
}

export function formatAmzDate(ms = Date.now()) {
  const iso = new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}Z$/, 'Z');
  return { iso, date: iso.slice(0, 8) };
}

export function makeObjectKey(prefix, fileName, ms = Date.now(), token) {
  const random = token ?? crypto.randomBytes(4).toString('hex');
  return `${normalizeKeyPrefix(prefix)}${formatAmzDate(ms).iso}-${random}-${safeObjectFileName(fileName)}`;
}

export function basicAuthHeaders(username, password) {
  if (!username && !password) return {};
  return { authorization: `Basic ${Buffer.from(`${username}:${password}`, 'utf8').toString('base64')}` };
}

function bodyExtract(text) {
  if (typeof text !== 'string' || text === '') return '';
  const s = text.replace(/\s+/g, ' ').trim();
  return s.length > 200 ? `${s.slice(0, 200)}\u2026` : s;
}

export function fileBodyStream(filePath, { start = 0, length, onBytes } = {}) {
  let total = 0;
  const counter = new Transform({
    transform(chunk, _enc, done) {
      total += chunk.length;
      try { onBytes?.(total, chunk.length); } catch (e) { done(e); return; }
      done(null, chunk);
    },
  });
  if (length === 0) { counter.end(); return counter; }
  const file = fs.createReadStream(filePath, length === undefined ? { start } : { start, end: start + length - 1 });
  file.on('error', (e) => counter.destroy(e));
  counter.on('close', () => file.destroy());
  file.pipe(counter);
  return counter;
}

export function httpRequest(target, opts = {}) {
  const {
    method = 'GET', headers = {}, body, contentLength, signal,
    timeoutMs = PROBE_TIMEOUT_MS, maxResponseBytes = MAX_RESPONSE_BYTES, errorCode = 'request_failed',
  } = opts;
  return new Promise((resolve, reject) => {
    let url = target;
    if (!(url instanceof URL)) {
      try { url = new URL(String(target)); } catch (e) {
        reject(new BridgeError(errorCode, `invalid URL ${target}: ${messageOf(e)}`, 500)); return;
      }
    }
    if (url.protocol !== 'https:' && url.protocol !== 'http:') {
      reject(new BridgeError(errorCode, `unsupported URL protocol ${url.protocol}`, 500)); return;
    }
    const sendHeaders = {};
    for (const [k, v] of Object.entries(headers)) if (v !== null && v !== undefined) sendHeaders[k] = String(v);
    if (contentLength !== undefined) sendHeaders['content-length'] = String(contentLength);
    let settled = false;
    const onAbort = () => req.destroy(abortError());
    const settle = (fn, value) => {
      if (settled) return;
      settled = true;
      signal?.removeEventListener('abort', onAbort);
      fn(value);
    };
    const fail = (e) => {
      if (e instanceof BridgeError || isAbortError(e)) settle(reject, e);
      else settle(reject, new BridgeError(errorCode, `network error: ${e?.code ?? e?.name}: ${e?.message}`, 502));
    };
    const req = (url.protocol === 'https:' ? https : http).request(url, { method, headers: sendHeaders });
    req.on('error', fail);
    req.setTimeout(timeoutMs, () => req.destroy(new BridgeError(errorCode, `request timed out after ${timeoutMs}ms`, 504)));
    req.on('response', (res) => {
      const chunks = [];
      let size = 0;
      res.on('data', (chunk) => {
        size += chunk.length;
        if (size > maxResponseBytes) {
          req.destroy(new BridgeError(errorCode, `response body exceeded ${maxResponseBytes} bytes`, 502));
          return;
        }
        chunks.push(chunk);
      });
      res.on('aborted', () => fail(new BridgeError(errorCode, 'response aborted', 502)));
      res.on('error', (e) => fail(e?.code === 'ECONNRESET' ? new BridgeError(errorCode, 'response aborted', 502) : e));
      res.on('end', () => {
        if (!res.complete) { fail(new BridgeError(errorCode, 'response aborted', 502)); return; }
        const bytes = Buffer.concat(chunks);
        settle(resolve, { status: res.statusCode ?? 0, headers: res.headers, body: bytes, text: bytes.toString('utf8') });
      });
    });
    if (signal?.aborted) { req.destroy(abortError()); return; }
    signal?.addEventListener('abort', onAbort, { once: true });
    if (body && typeof body.pipe === 'function') {
      body.on('error', (e) => req.destroy(e));
      body.pipe(req);
    } else {
      req.end(body);
    }
  });
}

// ---- S3 ----

export const sha256Hex = (data) => crypto.createHash('sha256').update(data).digest('hex');
export const hmacSha256 = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

export function deriveSigningKey(secret, date, region, service = 's3') {
  return hmacSha256(hmacSha256(hmacSha256(hmacSha256(`AWS4${secret}`, date), region), service), 'aws4_request');
}

export function canonicalUri(pathname) {
  if (!pathname) return '/';
  return pathname.split('/').map((seg) => {
    let raw = seg;
    try { raw = decodeURIComponent(seg); } catch { /* kept as written */ }
    return encodeRfc3986(raw);
  }).join('/') || '/';
}

export function canonicalQueryString(searchParams) {
  const pairs = [...searchParams].map(([k, v]) => [encodeRfc3986(k), encodeRfc3986(v)]);
  const cmp = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  pairs.sort((a, b) => cmp(a[0], b[0]) || cmp(a[1], b[1]));
  return pairs.map(([k, v]) => `${k}=${v}`).join('&');
}

export function canonicalHeaders(headers) {
  const names = Object.keys(headers).sort();
  return {
    text: names.map((n) => `${n}:${String(headers[n]).trim().replace(/\s+/g, ' ')}\n`).join(''),
    signed: names.join(';'),
  };
}

export function buildCanonicalRequest(method, url, headers, payloadHash) {
  const { text, signed } = canonicalHeaders(headers);
  return [method, canonicalUri(url.pathname), canonicalQueryString(url.searchParams), text, signed, payloadHash].join('\n');
}

const scopeOf = (date, creds) => `${date}/${creds.region}/s3/aws4_request`;

function signatureOf(creds, iso, date, canonical) {
  const toSign = ['AWS4-HMAC-SHA256', iso, scopeOf(date, creds), sha256Hex(canonical)].join('\n');
  return crypto.createHmac('sha256', deriveSigningKey(creds.secretAccessKey, date, creds.region)).update(toSign).digest('hex');
}

export function signAwsRequest(method, target, creds, payloadHash, extra = {}, ms = Date.now()) {
  const url = target instanceof URL ? target : new URL(target);
  const { iso, date } = formatAmzDate(ms);
  const headers = {};
  for (const [k, v] of Object.entries(extra)) if (v !== null && v !== undefined) headers[k.toLowerCase()] = String(v);
  headers.host = url.host;
  headers['x-amz-date'] = iso;
  headers['x-amz-content-sha256'] = payloadHash;
  const { signed } = canonicalHeaders(headers);
  const signature = signatureOf(creds, iso, date, buildCanonicalRequest(method, url, headers, payloadHash));
  headers.authorization = `AWS4-HMAC-SHA256 Credential=${creds.accessKeyId}/${scopeOf(date, creds)}, SignedHeaders=${signed}, Signature=${signature}`;
  return headers;
}

export function presignAwsUrl(target, creds, expires, ms = Date.now(), method = 'GET') {
  const url = new URL(target instanceof URL ? target.href : target);
  url.search = '';
  const { iso, date } = formatAmzDate(ms);
  url.searchParams.set('X-Amz-Algorithm', 'AWS4-HMAC-SHA256');
  url.searchParams.set('X-Amz-Credential', `${creds.accessKeyId}/${scopeOf(date, creds)}`);
  url.searchParams.set('X-Amz-Date', iso);
  url.searchParams.set('X-Amz-Expires', String(expires));
  url.searchParams.set('X-Amz-SignedHeaders', 'host');
  const canonical = buildCanonicalRequest(method, url, { host: url.host }, UNSIGNED_PAYLOAD);
  const signature = signatureOf(creds, iso, date, canonical);
  return `${url.protocol}//${url.host}${canonicalUri(url.pathname)}?${canonicalQueryString(url.searchParams)}&X-Amz-Signature=${signature}`;
}

export const encodeS3Key = (key) => key.split('/').map(encodeRfc3986).join('/');
export const joinPublicBase = (base, key) => `${base.replace(/\/+$/, '')}/${encodeS3Key(key)}`;

export function s3Targets(s3, key) {
  const ep = new URL(s3.endpoint);
  const basePath = ep.pathname.replace(/\/+$/, '');
  const bucketUrl = s3.pathStyle
    ? `${ep.protocol}//${ep.host}${basePath}/${encodeRfc3986(s3.bucket)}`
    : `${ep.protocol}//${s3.bucket}.${ep.hostname}${ep.port ? `:${ep.port}` : ''}${basePath}`;
  return { bucketUrl, objectUrl: `${bucketUrl}/${encodeS3Key(key)}` };
}

function xmlElement(text, tag) {
  const m = new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`).exec(text ?? '');
  if (!m) return undefined;
  return m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&').trim();
}

function s3Failure(action, res, key) {
  const details = [xmlElement(res.text, 'Code'), xmlElement(res.text, 'Message'), key ? `key=${key}` : undefined]
    .filter((d) => d);
  return new BridgeError('upload_failed', `S3 ${action} failed (HTTP ${res.status})${details.length ? `: ${details.join('; ')}` : ''}`, 502);
}

const is2xx = (status) => status >= 200 && status <= 299;
const displayNameOf = (job) => job.name || path.basename(job.path);

export function createS3Provider(config) {
  const s3 = config.s3;
  const creds = { accessKeyId: s3.accessKeyId, secretAccessKey: s3.secretAccessKey, region: s3.region || 'us-east-1' };
  const signed = (method, url, hash, extra) => signAwsRequest(method, url, creds, hash, extra);
  const withQuery = (objectUrl, params) => {
    const u = new URL(objectUrl);
    for (const [k, v] of Object.entries(params)) u.searchParams.set(k, v);
    return u;
  };

  async function multipart(objectUrl, key, file, progress, signal) {
    const startUrl = withQuery(objectUrl, { uploads: '' });
    const started = await httpRequest(startUrl, {
      method: 'POST', headers: signed('POST', startUrl, EMPTY_SHA256), contentLength: 0, signal,
      timeoutMs: PROBE_TIMEOUT_MS, errorCode: 'upload_failed',
    });
    if (!is2xx(started.status)) throw s3Failure('CreateMultipartUpload', started, key);
    const uploadId = xmlElement(started.text, 'UploadId');
    if (!uploadId) throw new BridgeError('upload_failed', 'S3 CreateMultipartUpload response is missing UploadId', 502);
    try {
      const etags = [];
      for (let n = 1, start = 0; start < file.bytes || n === 1; n += 1, start += PART_SIZE) {
        const length = Math.min(PART_SIZE, file.bytes - start);
        const partUrl = withQuery(objectUrl, { partNumber: String(n), uploadId });
        const res = await httpRequest(partUrl, {
          method: 'PUT', headers: signed('PUT', partUrl, UNSIGNED_PAYLOAD), contentLength: length, signal,
          body: fileBodyStream(file.path, { start, length, onBytes: (total) => progress(start + total) }),
          timeoutMs: UPLOAD_TIMEOUT_MS, errorCode: 'upload_failed',
        });
        if (!is2xx(res.status)) throw s3Failure(`UploadPart ${n}`, res, key);
        const etag = res.headers.etag;
        if (typeof etag !== 'string' || etag === '') throw new BridgeError('upload_failed', `S3 UploadPart ${n} response is missing ETag`, 502);
        etags.push(etag);
        progress(start + length);
      }
      const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
      const xml = `<CompleteMultipartUpload xmlns="http://s3.amazonaws.com/doc/2006-03-01/">${
        etags.map((e, i) => `<Part><PartNumber>${i + 1}</PartNumber><ETag>${escape(e)}</ETag></Part>`).join('')}</CompleteMultipartUpload>`;
      const body = Buffer.from(xml, 'utf8');
      const doneUrl = withQuery(objectUrl, { uploadId });
      const done = await httpRequest(doneUrl, {
        method: 'POST', headers: signed('POST', doneUrl, sha256Hex(body), { 'content-type': 'application/xml' }),
        body, contentLength: body.length, signal, timeoutMs: UPLOAD_TIMEOUT_MS, errorCode: 'upload_failed',
      });
      if (!is2xx(done.status)) throw s3Failure('CompleteMultipartUpload', done, key);
      const code = xmlElement(done.text, 'Code');
      if (code !== undefined) {
        throw new BridgeError('upload_failed', `S3 CompleteMultipartUpload returned an error: ${code}: ${xmlElement(done.text, 'Message') ?? 'unknown'}`, 502);
      }
    } catch (e) {
      const abortUrl = withQuery(objectUrl, { uploadId });
      await httpRequest(abortUrl, {
        method: 'DELETE', headers: signed('DELETE', abortUrl, EMPTY_SHA256), contentLength: 0, timeoutMs: PROBE_TIMEOUT_MS,
      }).catch(() => {});
      throw e;
    }
  }

  return {
    kind: 's3',
    async upload(job, file, progress, signal) {
      const key = makeObjectKey(s3.prefix, displayNameOf(job));
      const { objectUrl } = s3Targets(s3, key);
      if (file.bytes <= PART_SIZE) {
        const res = await httpRequest(objectUrl, {
          method: 'PUT', headers: signed('PUT', new URL(objectUrl), UNSIGNED_PAYLOAD), contentLength: file.bytes,
          body: fileBodyStream(file.path, { onBytes: (total) => progress(total) }), signal,
          timeoutMs: UPLOAD_TIMEOUT_MS, errorCode: 'upload_failed',
        });
        if (!is2xx(res.status)) throw s3Failure('PutObject', res, key);
      } else {
        await multipart(objectUrl, key, file, progress, signal);
      }
      progress(file.bytes);
      let downloadUrl;
      if (s3.publicBaseUrl && s3.publicBaseUrl.includes('{key}')) downloadUrl = s3.publicBaseUrl.split('{key}').join(encodeS3Key(key));
      else if (s3.publicBaseUrl) downloadUrl = joinPublicBase(s3.publicBaseUrl, key);
      else downloadUrl = presignAwsUrl(objectUrl, creds, PRESIGN_EXPIRES_SECONDS);
      return { downloadUrl, downloadRequiresHost: false, key };
    },
    async test() {
      const host = new URL(s3.endpoint).host;
      const { bucketUrl } = s3Targets(s3, 'x');
      const opts = { timeoutMs: PROBE_TIMEOUT_MS, errorCode: 'provider_test_failed' };
      const fail = (m) => new BridgeError('provider_test_failed', m, 502);
      const head = await httpRequest(bucketUrl, { ...opts, method: 'HEAD', headers: signed('HEAD', new URL(bucketUrl), EMPTY_SHA256) });
      if (is2xx(head.status)) return `S3 bucket "${s3.bucket}" is reachable at ${host} (HEAD bucket HTTP ${head.status})`;
      if ([301, 302, 307, 308].includes(head.status)) {
        throw fail(`S3 endpoint redirected HEAD bucket (HTTP ${head.status}); check "region" (currently ${creds.region}) and "endpoint"`);
      }
      const { objectUrl } = s3Targets(s3, makeObjectKey(s3.prefix, '.vek-cloud-artifact-probe'));
      let probe;
      try {
        probe = await httpRequest(presignAwsUrl(objectUrl, creds, PROBE_EXPIRES_SECONDS), opts);
      } catch (e) {
        throw fail(`S3 presigned GET probe failed: ${messageOf(e)}`);
      }
      if (probe.status === 404) {
        return `S3 signing accepted by ${host} (presigned probe returned HTTP 404 for an absent object; HEAD bucket HTTP ${head.status})`;
      }
      if (is2xx(probe.status)) return `S3 endpoint reachable and presigned GET accepted (HTTP ${probe.status})`;
      const code = xmlElement(probe.text, 'Code');
      const msg = xmlElement(probe.text, 'Message');
      const detail = `${code ? ` ${code}` : ''}${msg ? `: ${msg}` : ''}`;
      if ([429, 500, 501, 502, 503, 504].includes(probe.status)) throw fail(`S3 endpoint returned HTTP ${probe.status}${detail}`);
      throw fail(`S3 GET probe got HTTP ${probe.status}${detail}; check accessKeyId/secretAccessKey, region and bucket permissions`);
    },
  };
}

// ---- WebDAV and HTTP ----

export function createWebdavProvider(config) {
  const dav = config.webdav;
  const base = dav.baseUrl.endsWith('/') ? dav.baseUrl : `${dav.baseUrl}/`;
  const auth = basicAuthHeaders(dav.username, dav.password);
  const host = new URL(base).host;
  const fail = (m) => new BridgeError('provider_test_failed', m, 502);
  const probeOpts = { headers: auth, timeoutMs: PROBE_TIMEOUT_MS, errorCode: 'provider_test_failed' };
  const attempt = async (label, fn) => {
    try { return await fn(); } catch (e) { throw fail(`${label}: ${messageOf(e)}`); }
  };
  return {
    kind: 'webdav',
    async upload(job, file, progress, signal) {
      const key = makeObjectKey('', displayNameOf(job));
      const url = base + encodeRfc3986(key);
      const put = () => httpRequest(url, {
        method: 'PUT', headers: { ...auth, 'content-type': 'application/octet-stream' }, contentLength: file.bytes,
        body: fileBodyStream(file.path, { onBytes: (total) => progress(total) }), signal,
        timeoutMs: UPLOAD_TIMEOUT_MS, errorCode: 'upload_failed',
      });
      let res = await put();
      if (res.status === 404 || res.status === 409) {
        let mkcol = null;
        try {
          mkcol = await httpRequest(base.replace(/\/+$/, ''), {
            method: 'MKCOL', headers: auth, contentLength: 0, signal, timeoutMs: PROBE_TIMEOUT_MS, errorCode: 'upload_failed',
          });
        } catch (e) {
          if (isAbortError(e)) throw e;
        }
        if (mkcol === null || [200, 201, 204, 405].includes(mkcol.status)) res = await put();
      }
      if (!is2xx(res.status)) {
        const extract = bodyExtract(res.text);
        throw new BridgeError('upload_failed', `WebDAV PUT failed (HTTP ${res.status}) at ${new URL(url).host}${extract ? `: ${extract}` : ''}`, 502);
      }
      progress(file.bytes);
      const downloadUrl = dav.publicBaseUrl ? applyKeyTemplate(dav.publicBaseUrl, key) : null;
      return { downloadUrl, downloadRequiresHost: downloadUrl === null, key };
    },
    async test() {
      const xml = Buffer.from('<?xml version="1.0" encoding="utf-8"?><propfind xmlns="DAV:"><prop><resourcetype/></prop></propfind>', 'utf8');
      const propfind = await attempt('WebDAV PROPFIND failed', () => httpRequest(base, {
        ...probeOpts, method: 'PROPFIND', body: xml, contentLength: xml.length,
        headers: { ...auth, depth: '0', 'content-type': 'application/xml; charset=utf-8' },
      }));
      const ps = propfind.status;
      if (ps === 200 || ps === 207) return `WebDAV PROPFIND ok on ${host} (HTTP ${ps})`;
      if (ps === 401 || ps === 403) throw fail(`WebDAV authentication failed (HTTP ${ps}); check username/password`);
      if (ps === 404) throw fail(`WebDAV base URL not found (HTTP 404); check the configured path on ${host}`);
      if (ps === 405 || ps === 501) {
        const options = await attempt('WebDAV OPTIONS probe failed', () => httpRequest(base, { ...probeOpts, method: 'OPTIONS' }));
        const os_ = options.status;
        if (os_ >= 200 && os_ <= 399) return `WebDAV PROPFIND unsupported (HTTP ${ps}); OPTIONS ok on ${host} (HTTP ${os_})`;
        if (os_ === 401 || os_ === 403) throw fail(`WebDAV authentication failed (HTTP ${os_}); check username/password`);
        const probeUrl = base + encodeRfc3986(makeObjectKey('', '.vek-webdav-probe'));
        const put = await attempt('WebDAV PUT probe failed', () => httpRequest(probeUrl, {
          ...probeOpts, method: 'PUT', headers: { ...auth, 'content-type': 'application/octet-stream' }, contentLength: 0,
        }));
        if (is2xx(put.status)) {
          await httpRequest(probeUrl, { ...probeOpts, method: 'DELETE' }).catch(() => {});
          return `WebDAV PUT probe ok on ${host} (HTTP ${put.status}; PROPFIND/OPTIONS unsupported)`;
        }
        throw fail(`WebDAV probes failed (PROPFIND ${ps}, OPTIONS ${os_}, PUT ${put.status})`);
      }
      if (ps === 429 || ps >= 500) throw fail(`WebDAV endpoint returned HTTP ${ps}`);
      throw fail(`WebDAV PROPFIND returned unexpected HTTP ${ps}`);
    },
  };
}

export function createHttpProvider(config) {
  const h = config.http;
  const headers = { ...h.headers };
  if (!Object.keys(headers).some((k) => k.toLowerCase() === 'content-type')) headers['content-type'] = 'application/octet-stream';
  const fail = (m) => new BridgeError('provider_test_failed', m, 502);
  return {
    kind: 'http',
    async upload(job, file, progress, signal) {
      const key = makeObjectKey('', displayNameOf(job));
      const url = applyKeyTemplate(h.uploadUrl, key);
      const res = await httpRequest(url, {
        method: h.method, headers, contentLength: file.bytes, signal,
        body: fileBodyStream(file.path, { onBytes: (total) => progress(total) }),
        timeoutMs: UPLOAD_TIMEOUT_MS, errorCode: 'upload_failed',
      });
      if (!is2xx(res.status)) {
        const extract = bodyExtract(res.text);
        throw new BridgeError('upload_failed', `HTTP ${h.method} upload failed (HTTP ${res.status}) at ${new URL(url).host}${extract ? `: ${extract}` : ''}`, 502);
      }
      progress(file.bytes);
      const downloadUrl = h.downloadBaseUrl ? applyKeyTemplate(h.downloadBaseUrl, key) : null;
      return { downloadUrl, downloadRequiresHost: downloadUrl === null, key };
    },
    async test() {
      const url = applyKeyTemplate(h.uploadUrl, makeObjectKey('', '.vek-http-probe'));
      const host = new URL(url).host;
      const opts = { headers, timeoutMs: PROBE_TIMEOUT_MS, errorCode: 'provider_test_failed' };
      const reach = async (method) => {
        try { return await httpRequest(url, { ...opts, method }); } catch (e) { throw fail(`HTTP endpoint unreachable: ${messageOf(e)}`); }
      };
      const options = await reach('OPTIONS');
      const o = options.status;
      if (o >= 200 && o <= 399) return `HTTP upload endpoint reachable on ${host} (OPTIONS HTTP ${o})`;
      if (o === 401 || o === 403) throw fail(`HTTP upload endpoint rejected credentials (OPTIONS HTTP ${o}); check the configured headers`);
      const head = await reach('HEAD');
      if (head.status < 500) return `HTTP upload endpoint reachable on ${host} (OPTIONS HTTP ${o}, HEAD HTTP ${head.status})`;
      throw fail(`HTTP endpoint returned OPTIONS ${o} and HEAD ${head.status}`);
    },
  };
}

export function createProvider(config) {
  if (config.provider === 's3') return createS3Provider(config);
  if (config.provider === 'webdav') return createWebdavProvider(config);
  if (config.provider === 'http') return createHttpProvider(config);
  throw invalid('no cloud storage provider is configured');
}

// ---- jobs ----

const TERMINAL = new Set(['done', 'failed', 'cancelled']);
const jobNotFound = (id) => new BridgeError('job_not_found', `no upload job with id ${id}`, 404);
const sameFile = (a, b) => a.dev === b.dev && a.ino === b.ino && a.size === b.size && a.mtimeMs === b.mtimeMs;

// The folder of the desktop's own settings (storage keys, cast and preview tokens): never uploaded.
function isInside(child, folder) {
  const rel = path.relative(folder, child);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

function protectedRoot(env) {
  const configDir = path.dirname(resolveConfigPath(env));
  try { return fs.realpathSync(configDir); } catch { return configDir; }
}

export class JobManager {
  constructor(options = {}) {
    this.loadConfig = options.loadConfig ?? (() => requireUsableConfig(process.env));
    this.providerFactory = options.providerFactory ?? createProvider;
    this.concurrency = options.concurrency ?? MAX_CONCURRENT_UPLOADS;
    this.maxRetained = options.maxRetained ?? MAX_RETAINED_JOBS;
    this.now = options.now ?? (() => Date.now());
    this.protectedRoot = options.protectedRoot ?? (() => protectedRoot(process.env));
    this.entries = new Map();
    this.queue = [];
    this.running = 0;
    this.sequence = 0;
  }

  snapshot(job) {
    const { id, state, path: p, name: n, bytes, sent, downloadUrl, downloadRequiresHost, error, createdAtMs, updatedAtMs } = job;
    return { id, state, path: p, name: n, bytes, sent, downloadUrl, downloadRequiresHost, error: error ? { ...error } : null, createdAtMs, updatedAtMs };
  }

  async createJob(body) {
    if (!isRecord(body)) throw new BridgeError('bad_request', 'request body must be a JSON object');
    const filePath = body.path;
    if (typeof filePath !== 'string' || filePath.trim() === '') throw new BridgeError('bad_request', '"path" must be a non-empty absolute file path');
    if (filePath.includes('\0')) throw new BridgeError('bad_request', '"path" must not contain NUL bytes');
    if (!path.isAbsolute(filePath)) throw new BridgeError('path_not_absolute', `"path" must be absolute: ${filePath}`);
    if (body.name !== undefined && body.name !== null && typeof body.name !== 'string') throw new BridgeError('bad_request', '"name" must be a string when provided');
    if (body.sessionId !== undefined && body.sessionId !== null && typeof body.sessionId !== 'string') {
      throw new BridgeError('bad_request', '"sessionId" must be a string when provided');
    }
    const { config } = await this.loadConfig();
    const provider = this.providerFactory(config);
    let realPath;
    let stat;
    try {
      realPath = await fs.promises.realpath(filePath);
      stat = await fs.promises.stat(realPath);
    } catch (e) {
      if (e?.code === 'ENOENT' || e?.code === 'ENOTDIR') throw new BridgeError('file_not_found', `file not found: ${filePath}`, 404);
      if (e?.code === 'EACCES' || e?.code === 'EPERM') throw new BridgeError('file_access_denied', `permission denied reading: ${filePath}`, 403);
      throw new BridgeError('file_unreadable', `cannot stat ${filePath}: ${messageOf(e)}`, 400);
    }
    if (isInside(realPath, this.protectedRoot())) throw new BridgeError('file_access_denied', `permission denied reading: ${filePath}`, 403);
    if (!stat.isFile()) throw new BridgeError('not_a_regular_file', `not a regular file: ${filePath}`);
    const maxBytes = typeof config.maxBytes === 'number' && config.maxBytes > 0 ? config.maxBytes : DEFAULT_MAX_BYTES;
    if (stat.size > maxBytes) {
      throw new BridgeError('file_too_large', `file is ${stat.size} bytes, above the configured maxBytes limit of ${maxBytes}`, 413);
    }
    while (this.entries.size >= this.maxRetained) {
      let oldest = null;
      for (const e of this.entries.values()) {
        if (!TERMINAL.has(e.job.state)) continue;
        if (!oldest || e.job.createdAtMs < oldest.job.createdAtMs
          || (e.job.createdAtMs === oldest.job.createdAtMs && e.seq < oldest.seq)) oldest = e;
      }
      if (!oldest) throw new BridgeError('too_many_jobs', `too many active uploads (${this.entries.size}); wait for one to finish`, 429);
      this.entries.delete(oldest.job.id);
    }
    const now = this.now();
    const display = typeof body.name === 'string' && body.name.trim() !== '' ? body.name.trim() : path.basename(filePath);
    const job = {
      id: crypto.randomUUID(), state: 'uploading', path: filePath, name: display, bytes: stat.size, sent: 0,
      downloadUrl: null, downloadRequiresHost: false, error: null, createdAtMs: now, updatedAtMs: now,
    };
    this.sequence += 1;
    this.entries.set(job.id, { job, config, provider, realPath, stat, controller: new AbortController(), seq: this.sequence });
    this.queue.push(job.id);
    const reply = this.snapshot(job);
    this.pump();
    return reply;
  }

  pump() {
    while (this.running < this.concurrency && this.queue.length > 0) {
      const entry = this.entries.get(this.queue.shift());
      if (!entry || entry.job.state !== 'uploading') continue;
      this.running += 1;
      this.run(entry).finally(() => { this.running -= 1; this.pump(); });
    }
  }

  async run(entry) {
    const { job, controller } = entry;
    if (job.state !== 'uploading') return;
    const progress = (value) => {
      if (job.state !== 'uploading' || !Number.isFinite(value)) return;
      const sent = Math.min(job.bytes, Math.max(job.sent, Math.floor(value)));
      if (sent !== job.sent) { job.sent = sent; job.updatedAtMs = this.now(); }
    };
    try {
      const result = await entry.provider.upload(
        { id: job.id, path: job.path, name: job.name, bytes: job.bytes },
        { path: entry.realPath, bytes: job.bytes }, progress, controller.signal);
      if (controller.signal.aborted || job.state === 'cancelled') return;
      job.downloadUrl = typeof result?.downloadUrl === 'string' && result.downloadUrl !== '' ? result.downloadUrl : null;
      job.downloadRequiresHost = job.downloadUrl === null ? true : result.downloadRequiresHost === true;
      job.sent = job.bytes;
      job.state = 'done';
      job.error = null;
    } catch (e) {
      if (job.state === 'cancelled' || controller.signal.aborted || isAbortError(e)) {
        job.state = 'cancelled';
        job.error = null;
      } else {
        const err = e instanceof BridgeError ? e : new BridgeError('upload_failed', messageOf(e), 502);
        job.state = 'failed';
        job.error = { code: err.code, message: err.message };
      }
    }
    job.updatedAtMs = this.now();
  }

  cancelJob(id) {
    const entry = this.entries.get(id);
    if (!entry) throw jobNotFound(id);
    if (entry.job.state === 'uploading') {
      entry.job.state = 'cancelled';
      entry.job.updatedAtMs = this.now();
      entry.controller.abort();
    }
    return this.snapshot(entry.job);
  }

  getJob(id) {
    const entry = this.entries.get(id);
    if (!entry) throw jobNotFound(id);
    return this.snapshot(entry.job);
  }

  listJobs() {
    return [...this.entries.values()]
      .sort((a, b) => b.job.createdAtMs - a.job.createdAtMs || b.seq - a.seq)
      .map((e) => this.snapshot(e.job));
  }

  async getDownloadSpec(id) {
    const entry = this.entries.get(id);
    if (!entry) throw jobNotFound(id);
    const { job } = entry;
    if (job.state !== 'done') throw new BridgeError('job_not_ready', `job ${job.id} is ${job.state}; wait for state "done"`, 409);
    if (job.downloadRequiresHost !== true) {
      throw new BridgeError('download_has_direct_url', `job ${job.id} has a direct download URL; use job.downloadUrl`, 409);
    }
    let handle;
    try {
      handle = await fs.promises.open(entry.realPath, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW ?? 0));
    } catch {
      throw new BridgeError('download_unavailable', `artifact no longer exists at ${job.path}`, 404);
    }
    const stat = await handle.stat();
    // Only the file that was uploaded is served: a swapped or rewritten file is not.
    if (!stat.isFile() || !sameFile(stat, entry.stat)) {
      await handle.close();
      throw new BridgeError('download_unavailable', `artifact is not a regular file: ${job.path}`, 404);
    }
    return { path: job.path, name: job.name, bytes: stat.size, handle };
  }
}

export function contentDisposition(displayName) {
  const ascii = [...displayName].map((c) => (c < ' ' || c > '~' || c === '"' || c === '\\' ? '_' : c)).join('');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeRfc3986(displayName)}`;
}

// ---- HTTP contract ----

async function readJsonBody(request) {
  let text;
  try { text = await request.text(); } catch (e) {
    throw new BridgeError('bad_request', `failed to read request body: ${messageOf(e)}`);
  }
  if (text.trim() === '') throw new BridgeError('bad_request', 'request body must be JSON');
  try { return JSON.parse(text); } catch (e) {
    throw new BridgeError('bad_request', `invalid JSON request body: ${messageOf(e)}`);
  }
}

const notAllowed = (method, allowed) => new BridgeError('method_not_allowed', `${method} is not allowed; use ${allowed.join(', ')}`, 405);
const JOB_PATH = /^\/api\/cloud-artifact\/jobs\/([^/]+)(\/cancel|\/download)?$/;

export class CloudArtifactApp {
  constructor(manager, env = process.env) {
    this.manager = manager;
    this.env = env;
  }

  async handleFetch(request) {
    try {
      return await this.dispatch(request);
    } catch (e) {
      return errorResponse(e);
    }
  }

  async dispatch(request) {
    const url = new URL(request.url);
    const method = String(request.method || 'GET').toUpperCase();
    const p = url.pathname;
    const id = url.searchParams.get('id');
    if (p === `${API_BASE}/config`) {
      if (method !== 'GET') throw notAllowed(method, ['GET']);
      return jsonResponse(configSummaryFromSnapshot(readConfigSnapshot(this.env)));
    }
    if (p === `${API_BASE}/test`) {
      if (method !== 'POST') throw notAllowed(method, ['POST']);
      const body = await readJsonBody(request);
      if (!isRecord(body) || !isRecord(body.config)) throw new BridgeError('bad_request', 'request body must be {"config": <cloud storage config>}');
      const provider = this.manager.providerFactory(validateConfigObject(body.config));
      try {
        return jsonResponse({ ok: true, detail: await provider.test() });
      } catch (e) {
        const err = toBridgeError(e, 'provider_test_failed', 502);
        throw err.status < 400 ? new BridgeError(err.code, err.message, 502) : err;
      }
    }
    if (p === `${API_BASE}/jobs`) {
      if (method === 'POST') return jsonResponse({ job: await this.manager.createJob(await readJsonBody(request)) }, 202);
      if (method !== 'GET') throw notAllowed(method, ['GET']);
      if (id) return jsonResponse({ job: this.manager.getJob(id) });
      return jsonResponse({ jobs: this.manager.listJobs() });
    }
    if (p === `${API_BASE}/jobs/cancel` && method === 'POST') {
      const body = await readJsonBody(request);
      const target = isRecord(body) && typeof body.id === 'string' ? body.id : id;
      if (!target) throw new BridgeError('bad_request', 'request body must be {"id": "<job id>"}');
      return jsonResponse({ job: this.manager.cancelJob(target) });
    }
    if (p === `${API_BASE}/jobs/download` && method === 'GET') {
      if (!id) throw new BridgeError('bad_request', 'query parameter "id" is required');
      return this.download(id);
    }
    const m = JOB_PATH.exec(p);
    if (m) {
      const jobId = decodeURIComponent(m[1]);
      if (!m[2] && method === 'GET') return jsonResponse({ job: this.manager.getJob(jobId) });
      if (m[2] === '/cancel' && method === 'POST') return jsonResponse({ job: this.manager.cancelJob(jobId) });
      if (m[2] === '/download' && method === 'GET') return this.download(jobId);
      throw new BridgeError('method_not_allowed', `${method} is not allowed for ${p}`, 405);
    }
    throw new BridgeError('not_found', `no route for ${method} ${p}`, 404);
  }

  async download(id) {
    const spec = await this.manager.getDownloadSpec(id);
    const stream = spec.handle.createReadStream({ start: 0 });
    return new Response(stream, {
      status: 200,
      headers: {
        'content-type': 'application/octet-stream', 'content-length': String(spec.bytes),
        'content-disposition': contentDisposition(spec.name), 'cache-control': 'no-store',
      },
    });
  }
}

export function createBridge(env = process.env) {
  const manager = new JobManager({ loadConfig: () => requireUsableConfig(env), protectedRoot: () => protectedRoot(env) });
  return { manager, app: new CloudArtifactApp(manager, env) };
}

function writeError(response, error) {
  const e = toBridgeError(error);
  const text = JSON.stringify({ error: { code: e.code, message: e.message } });
  response.writeHead(e.status, {
    'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store', 'content-length': Buffer.byteLength(text),
  });
  response.end(text);
}

function readNodeBody(request) {
  return new Promise((resolve, reject) => {
    const tooLarge = () => new BridgeError('payload_too_large', `request body exceeds ${MAX_REQUEST_BODY_BYTES} bytes`, 413);
    const declared = Number(request.headers['content-length']);
    if (Number.isFinite(declared) && declared > MAX_REQUEST_BODY_BYTES) {
      request.resume();
      reject(tooLarge());
      return;
    }
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_REQUEST_BODY_BYTES) { request.removeAllListeners('data'); request.resume(); reject(tooLarge()); return; }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(size > 0 ? Buffer.concat(chunks) : undefined));
    request.on('error', reject);
  });
}

export async function handleNodeRequest(connection, app, request, response) {
  let admitted;
  try {
    admitted = await connection.admit({ headers: request.headers });
  } catch (e) {
    process.stderr.write(`[cloud-artifact] admission failed: ${messageOf(e)}\n`);
    admitted = { rejection: 401 };
  }
  if (!isRecord(admitted) || 'rejection' in admitted) {
    const forbidden = isRecord(admitted) && admitted.rejection === 403;
    response.writeHead(forbidden ? 403 : 401, { 'content-type': 'text/plain; charset=utf-8' });
    response.end(forbidden ? 'forbidden' : 'unauthorized');
    request.resume();
    return;
  }
  let fetchRequest;
  try {
    const method = String(request.method || 'GET').toUpperCase();
    const headers = new Headers();
    for (const [k, v] of Object.entries(request.headers)) headers.set(k, Array.isArray(v) ? v.join(', ') : String(v));
    const body = ['POST', 'PUT', 'PATCH', 'DELETE'].includes(method) ? await readNodeBody(request) : undefined;
    fetchRequest = new Request(new URL(request.url || '/', 'http://cloud-artifact.invalid'), { method, headers, body });
  } catch (e) {
    writeError(response, e);
    return;
  }
  let reply;
  try {
    reply = await app.handleFetch(fetchRequest);
  } catch (e) {
    writeError(response, e);
    return;
  }
  response.writeHead(reply.status, Object.fromEntries(reply.headers));
  if (!reply.body) { response.end(); return; }
  const reader = reply.body.getReader();
  let closed = false;
  response.on('close', () => { closed = true; });
  try {
    for (;;) {
      if (closed) break;
      const { done, value } = await reader.read();
      if (done) break;
      if (!response.write(value)) {
        await new Promise((resolve) => { response.once('drain', resolve); response.once('close', resolve); });
      }
    }
    if (closed) await reader.cancel();
    else response.end();
  } catch (e) {
    response.destroy(e);
  }
}

const ROUTES = [['/config', ['GET']], ['/jobs', ['GET', 'POST']], ['/test', ['POST']], ['/jobs/cancel', ['POST']], ['/jobs/download', ['GET']]];

export function apply(ctx) {
  const { app } = createBridge(process.env);
  for (const [suffix, methods] of ROUTES) {
    const full = API_BASE + suffix;
    ctx.effect(() => ctx.connection.fetch.register({
      path: full, methods, requestBody: 'buffered', fetch: (request) => app.handleFetch(request),
    }), `cloud-artifact: exact route ${full}`);
  }
  if (typeof ctx.inject === 'function') {
    ctx.inject(['webServer'], (child) => {
      child.effect(() => child.webServer.register({
        kind: 'prefix', path: API_BASE, handler: (req, res) => handleNodeRequest(ctx.connection, app, req, res),
      }), 'cloud-artifact: dynamic job routes (prefix)');
    });
  }
}
