// 100 MiB multipart upload through the cloud artifact plugin's S3 provider to s3rver on loopback.
// Prints the throughput, Node's memory growth during the upload and how progress followed the
// socket. Run: node bench/cloud/upload_bench.mjs (after scripts/setup installed the test packages).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import * as ca from '../../src/bridge_plugins/cloud_artifact.mjs';

const MiB = 1048576;
const size = Number(process.env.VEK_BENCH_MIB || 100) * MiB;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-cloud-bench-'));
const file = path.join(dir, 'artifact.bin');
const out = fs.openSync(file, 'w');
const block = Buffer.alloc(MiB);
for (let i = 0; i < size / MiB; i += 1) { block.fill(i % 251); fs.writeSync(out, block); }
fs.closeSync(out);

// The storage server runs in a process of its own, so the memory measured is the uploader's.
const serverScript = `
  const S3rver = require(${JSON.stringify(path.join(import.meta.dirname, '../../tests/bridge_plugins/node_modules/s3rver'))});
  new S3rver({ address: '127.0.0.1', port: 0, silent: true, directory: ${JSON.stringify(path.join(dir, 's3'))},
    configureBuckets: [{ name: 'bench' }] }).run().then(({ port }) => console.log(port));`;
const server = spawn(process.execPath, ['-e', serverScript], { stdio: ['ignore', 'pipe', 'inherit'] });
const port = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
const config = ca.validateConfigObject({
  provider: 's3', s3: { endpoint: `http://127.0.0.1:${port}`, bucket: 'bench', accessKeyId: 'S3RVER', secretAccessKey: 'S3RVER', pathStyle: true },
});
global.gc?.();
const rssBefore = process.memoryUsage().rss;
let rssPeak = rssBefore;
let reports = 0;
let lastReport = 0;
let maxGap = 0;
const sampler = setInterval(() => { rssPeak = Math.max(rssPeak, process.memoryUsage().rss); }, 20);
const started = process.hrtime.bigint();
await ca.createS3Provider(config).upload({ id: 'b', path: file, name: 'artifact.bin', bytes: size }, { path: file, bytes: size }, (n) => {
  reports += 1;
  maxGap = Math.max(maxGap, n - lastReport);
  lastReport = n;
}, new AbortController().signal);
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
clearInterval(sampler);
rssPeak = Math.max(rssPeak, process.memoryUsage().rss);
console.log(`cloud upload: ${size / MiB} MiB multipart to s3rver in ${seconds.toFixed(2)} s = ${(size / MiB / seconds).toFixed(1)} MB/s`);
console.log(`cloud upload: rss growth ${((rssPeak - rssBefore) / MiB).toFixed(1)} MiB (before ${(rssBefore / MiB).toFixed(1)} MiB, peak ${(rssPeak / MiB).toFixed(1)} MiB)`);
console.log(`cloud upload: ${reports} progress reports, largest step ${(maxGap / 1024).toFixed(0)} KiB, last ${lastReport} of ${size} bytes`);
server.kill();
fs.rmSync(dir, { recursive: true, force: true });
