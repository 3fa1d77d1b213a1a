// The guest pages in a real browser: link, passcode page, room page with a streamed reply, a
// question, held prompts confirmed and discarded, a picture, a quick action with parameters, the
// files, changes and terminal tabs (their texts, one listing or preview at a time, their loading
// lines and fallbacks), stop and leave; both languages; the contrast of every visible text in the
// states met on the way; and two attacker pages (another site, and this site on another port)
// whose requests must be refused.
// Usage: node guest_walk.mjs <port> <link token> <passcode> <screenshot folder> <transparent PNG>
//        node guest_walk.mjs <port> <link token> <passcode> <screenshot folder> - insecure <host>
//   The second form joins from an origin that is not secure (no crypto.randomUUID) and sends one
//   prompt, whose request id is then the page's own fallback.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { lowContrast } from './contrast.mjs';

// The run's own temporary folder (the browser's profile, its singleton's socket), removed when the
// run ends, passed or failed.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-guest-walk-'));
process.env.TMPDIR = scratch;
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

const [port, token, passcode, shots, pictureFile, mode, insecureHost] = process.argv.slice(2);
const base = `http://${mode === 'insecure' ? insecureHost : '127.0.0.1'}:${port}`;
const failures = [];
function check(ok, what) { if (!ok) failures.push(what); }
function finish(walk) {
  if (failures.length) {
    for (const f of failures) console.error('FAIL: ' + f);
    process.exit(1);
  }
  console.log(`${walk}: all checks passed`);
  process.exit(0);
}

function attackerServer(host) {
  const page = `<!doctype html><meta charset="utf-8"><title>pending</title><script>
    const target = '${base}/c/room1';
    const out = {};
    const post = (path, headers, body) => fetch(target + path, { method: 'POST', credentials: 'include', mode: 'no-cors', headers, body })
      .then(r => r.type + ':' + r.status, e => 'error');
    (async () => {
      out.unlockPlain = await post('/api/unlock', { 'Content-Type': 'text/plain' }, JSON.stringify({ passcode: '${passcode}', name: 'Mallory' }));
      out.unlockCollab = await fetch(target + '/api/unlock', { method: 'POST', credentials: 'include',
        headers: { 'X-Collab': '1', 'Content-Type': 'application/json' }, body: JSON.stringify({ passcode: '${passcode}', name: 'Mallory' }) })
        .then(r => 'read:' + r.status, e => 'error');
      out.ws = await new Promise(resolve => {
        const ws = new WebSocket('ws://127.0.0.1:${port}/c/room1/ws');
        ws.onopen = () => resolve('open');
        ws.onerror = () => resolve('refused');
        setTimeout(() => resolve('timeout'), 5000);
      });
      document.title = JSON.stringify(out);
    })();
  </script>`;
  const server = http.createServer((req, res) => { res.setHeader('Content-Type', 'text/html'); res.end(page); });
  return new Promise(resolve => server.listen(0, host, () => resolve(server)));
}

// Every text below its contrast, in the page as it stands.
async function contrast(page, where) {
  for (const low of await lowContrast(page, where, { hover: true })) failures.push(low);
}

// The read-only tabs' own texts, by the page's language.
const TABS = {
  zh: { tabs: ['聊天', '文件', '变更', '终端'], root: '项目根', up: '上一级', back: '返回', binary: '二进制文件，暂不支持预览',
    branch: '分支: ', unknown: '分支未知', base: '基线: ', clean: '没有未提交改动', mark: '只读', none: '发起者还没有打开终端',
    loading: '加载中…', attaching: '正在连接终端…', refresh: '刷新', failed: '读取失败：' },
  en: { tabs: ['Chat', 'Files', 'Changes', 'Terminal'], root: 'Project root', up: 'Up', back: 'Back', binary: 'Binary file — no preview',
    branch: 'Branch: ', unknown: 'Branch unknown', base: 'Base: ', clean: 'No uncommitted changes', mark: 'read-only',
    none: 'The owner has not opened a terminal', loading: 'Loading…', attaching: 'Attaching terminal…', refresh: 'Refresh',
    failed: 'Read failed: ' }
};
const text = async (page, selector) => ((await page.textContent(selector)) || '').trim();
const texts = (page, selector) => page.$$eval(selector, es => es.map(e => e.textContent.trim()));
// Holds the answers of one endpoint until released, so that the tab's loading line shows.
async function held(page, pattern) {
  let release, passed;
  const gate = new Promise(r => { release = r; });
  const done = new Promise(r => { passed = r; });
  await page.route(pattern, async route => { await gate; await route.continue(); passed(); }, { times: 1 });
  return async () => { release(); await done; };
}

// The files, changes and terminal tabs: one listing or one preview at a time in the files, with
// the project root named and Up and Back to go about; the branch and its fallbacks; the terminal's
// status line; each tab's loading line and the texts for nothing to show, in the page's language.
async function readOnlyTabs(page, lang) {
  const T = TABS[lang], at = `${lang} tabs`;
  check((await texts(page, '#tabs button:not([hidden])')).join('|') === T.tabs.join('|'), `${at}: the tab names (${(await texts(page, '#tabs button:not([hidden])')).join('|')})`);
  const openFiles = await held(page, /\/api\/files\?path=$/);
  await page.click('#tab-files');
  await page.waitForSelector('.view-note');
  check((await text(page, '#view-body')) === T.loading, `${at}: the files tab is loading (${await text(page, '#view-body')})`);
  await contrast(page, `${at} (loading)`);
  await openFiles();
  await page.waitForSelector('.file-list');
  check((await text(page, '.view-path')) === T.root && (await page.locator('[data-key="up"]').count()) === 0, `${at}: the project root has no Up`);
  check((await texts(page, '.file-list button')).join('|') === 'notes|README.md|logo.bin', `${at}: the root's entries (${(await texts(page, '.file-list button')).join('|')})`);
  await page.screenshot({ path: `${shots}/guest-listing-${lang}.png` });
  await contrast(page, `${at} (the project root)`);
  await page.click('.file-list li.dir button >> text=notes');
  await page.waitForSelector('.file-list button >> text=file01.txt');
  check((await text(page, '.view-path')) === 'notes' && (await text(page, '[data-key="up"]')) === T.up, `${at}: the folder notes with Up`);
  await page.click('.file-list li.file button >> text=file02.txt');
  await page.waitForSelector('#file-preview');
  check((await page.locator('.file-list').count()) === 0, `${at}: the preview takes the listing's place`);
  check((await text(page, '.view-path')) === 'notes/file02.txt' && (await text(page, '[data-key="back"]')) === T.back, `${at}: the preview's path and Back`);
  check((await text(page, '#file-preview')) === 'note 2', `${at}: the preview (${await text(page, '#file-preview')})`);
  await page.screenshot({ path: `${shots}/guest-preview-${lang}.png` });
  await contrast(page, `${at} (a preview)`);
  await page.click('[data-key="back"]');
  await page.waitForSelector('.file-list button >> text=file02.txt');
  check((await text(page, '.view-path')) === 'notes', `${at}: Back returns to the folder`);
  check(await page.evaluate(() => document.activeElement.textContent === 'file02.txt'), `${at}: Back puts the focus on the file left`);
  await page.click('[data-key="up"]');
  await page.waitForSelector('.file-list button >> text=logo.bin');
  check((await text(page, '.view-path')) === T.root, `${at}: Up returns to the project root`);
  await page.click('.file-list button >> text=logo.bin');
  await page.waitForSelector('#file-preview');
  check((await text(page, '#file-preview')) === T.binary && (await page.locator('[data-key="back"]').count()) === 1, `${at}: a binary file keeps Back`);
  await page.click('[data-key="back"]');
  await page.waitForSelector('.file-list');
  // A file that cannot be shown: the listing stays, and the tab says why under it.
  const big = /\/api\/file\?path=README\.md$/, why = 'file is larger than the 512 KB preview limit';
  await page.route(big, route => route.fulfill({ status: 413, contentType: 'application/json',
    body: JSON.stringify({ ok: false, code: 'file_too_large', message: why }) }), { times: 1 });
  await page.click('.file-list button >> text=README.md');
  await page.waitForSelector('.view-error');
  check((await text(page, '.view-error')) === T.failed + why && (await text(page, '.view-path')) === T.root,
    `${at}: a failed preview keeps the listing and says why (${await text(page, '#view-body')})`);
  await contrast(page, `${at} (a failed preview)`);
  await page.click('.file-list button >> text=README.md');
  await page.waitForFunction(() => (document.getElementById('file-preview') || {}).textContent?.includes('hello guests, again'));
  await page.screenshot({ path: `${shots}/guest-files-${lang}.png` });

  await page.click('#tab-diff');
  await page.waitForSelector('.diff-stat');
  check((await text(page, '.diff-stat')).includes('README.md'), `${at}: the diff names the changed file`);
  check((await text(page, '.branch-line')) === T.branch + 'main', `${at}: the branch line (${await text(page, '.branch-line')})`);
  check((await page.locator('.base-line').count()) === 0, `${at}: no base line without a base`);
  check((await texts(page, '.diff-file')).includes('logo.bin'), `${at}: the changed files`);
  await page.screenshot({ path: `${shots}/guest-diff-${lang}.png` });
  await contrast(page, `${at} (changes)`);
  // A worktree that git cannot name a branch of, with a base and nothing changed.
  await page.route(/\/api\/diff$/, route => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ ok: true, diff: { branch: '', base: 'a1b2c3d', stat: ' \n', files: [], truncated: false } }) }));
  await page.click('#tab-diff');
  await page.waitForFunction(b => document.querySelector('.branch-line')?.textContent === b, T.unknown);
  check((await text(page, '.base-line')) === T.base + 'a1b2c3d' && (await text(page, '.diff-stat')) === T.clean, `${at}: the base and no changes`);
  await page.unroute(/\/api\/diff$/);

  const attach = await held(page, /\/api\/terminal$/);
  await page.click('#tab-terminal');
  await page.waitForSelector('.view-note');
  check((await text(page, '#view-body')) === T.attaching, `${at}: the terminal is attaching (${await text(page, '#view-body')})`);
  await attach();
  await page.waitForSelector('.terminal-screen');
  check((await text(page, '.terminal-screen')).includes('all 12 tests passed'), `${at}: the terminal lines`);
  check((await text(page, '.view-status')) === `running · 80×24 · ${T.mark}`, `${at}: the status line (${await text(page, '.view-status')})`);
  check((await text(page, '[data-key="refresh"]')) === T.refresh, `${at}: the refresh chip`);
  await page.screenshot({ path: `${shots}/guest-terminal-${lang}.png` });
  await contrast(page, `${at} (terminal)`);
  await page.route(/\/api\/terminal$/, route => route.fulfill({ contentType: 'application/json', body: '{"ok":true,"terminal":{"status":"exited","lines":["bye"]}}' }));
  await page.click('[data-key="refresh"]');
  await page.waitForFunction(() => document.querySelector('.view-status')?.textContent.startsWith('exited'));
  check((await text(page, '.view-status')) === `exited · 0×0 · ${T.mark}`, `${at}: a terminal without a size (${await text(page, '.view-status')})`);
  await page.unroute(/\/api\/terminal$/);
  await page.route(/\/api\/terminal$/, route => route.fulfill({ contentType: 'application/json', body: '{"ok":true,"terminal":null}' }));
  await page.click('[data-key="refresh"]');
  await page.waitForFunction(t => document.getElementById('view-body').textContent.includes(t), T.none);
  await contrast(page, `${at} (no terminal)`);
  await page.unroute(/\/api\/terminal$/);
  if (lang === 'en') check(!/[\u3400-\u9fff]/.test(await page.textContent('#tabs')), `${at}: Chinese in the English tab bar`);
  await page.click('[data-view="chat"]');
  await page.waitForSelector('.timeline:not([hidden])');
}

async function enter(browser, locale) {
  const context = await browser.newContext({ locale, viewport: { width: 1100, height: 760 }, colorScheme: 'dark' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  page.on('console', m => { if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) errors.push(m.text()); });
  await page.goto(`${base}/c/room1/?t=${token}`);
  check(page.url() === `${base}/c/room1/`, `${locale}: the link token left the address bar (${page.url()})`);
  const pre = (await context.cookies()).find(c => c.name === 'vekn_collab_pre');
  check(pre && pre.httpOnly && pre.sameSite === 'Lax' && !pre.secure, `${locale}: pre-session cookie attributes`);
  await page.waitForSelector('#passcode');
  return { context, page, errors };
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
if (mode === 'insecure') {
  try {
    const w = await enter(browser, 'zh-CN');
    check(!(await w.page.evaluate(() => window.isSecureContext)), 'insecure: the origin counts as secure');
    check(!(await w.page.evaluate(() => !!(window.crypto && crypto.randomUUID))), 'insecure: randomUUID is offered');
    await w.page.fill('#passcode', passcode);
    await w.page.fill('#name', 'Ann');
    await w.page.click('#join');
    await w.page.waitForSelector('#composer:not([disabled])');
    await w.page.waitForFunction(() => document.getElementById('conn-text').textContent === '已连接');
    await w.page.fill('#composer', 'from an insecure origin');
    const sent = w.page.waitForResponse(r => r.url().endsWith('/api/prompt'));
    await w.page.click('#send');
    const reply = await (await sent).json();
    check(/^r[0-9a-z]{9,}$/.test(reply.requestId || ''), `insecure: the fallback request id (${reply.requestId})`);
    await w.page.screenshot({ path: `${shots}/guest-room-insecure.png` });
    check(w.errors.length === 0, `insecure: page errors ${w.errors.join(' | ')}`);
  } finally {
    await browser.close();
  }
  finish('guest walk (insecure origin)');
}
try {
  // Chinese, by browser language.
  const zh = await enter(browser, 'zh-CN');
  await zh.page.screenshot({ path: `${shots}/guest-passcode-zh.png` });
  await zh.page.fill('#passcode', 'WRONG000');
  await zh.page.fill('#name', 'Ann');
  await zh.page.click('#join');
  await zh.page.waitForSelector('#error:not([hidden])');
  check((await zh.page.textContent('#error')) === '口令不对，请再试一次。', 'zh: wrong passcode text');
  await zh.page.fill('#passcode', `  ${passcode.toLowerCase()} `);
  await zh.page.click('#join');
  await zh.page.waitForSelector('.row.user');
  const history = await zh.page.evaluate(() => history.length);
  check(history <= 2, `zh: the passcode page stays out of the history (${history})`);
  const session = (await zh.context.cookies()).find(c => c.name === 'vekn_collab');
  check(session && session.httpOnly && session.sameSite === 'Lax', 'zh: session cookie attributes');
  check((await zh.page.textContent('#project-title')) === 'Demo <project>', 'zh: title');
  check((await zh.page.textContent('#leave')) === '离开', 'zh: leave label');
  check((await zh.page.locator('.prose script').count()) === 0, 'zh: markup in model text stays text');
  check((await zh.page.textContent('.prose')).includes('<script>'), 'zh: the tag is shown as text');
  check((await zh.page.locator('.prose a[href^="javascript"]').count()) === 0, 'zh: no javascript link');
  check((await zh.page.locator('.prose strong').count()) === 1, 'zh: markdown bold');
  const table = await zh.page.evaluate(() => Array.from(document.querySelectorAll('.prose table tr'), r => Array.from(r.cells, c => c.tagName + ':' + c.textContent).join(',')));
  check(JSON.stringify(table) === '["TH:file,TH:lines","TD:a.cpp,TD:12"]', `zh: markdown table (${JSON.stringify(table)})`);
  check((await zh.page.textContent('.tool[aria-label^="调用工具"] .name')) === '调用工具', 'zh: the tool label as the room sent it');
  await zh.page.waitForSelector('[data-question="q1"] .option');
  await zh.page.screenshot({ path: `${shots}/guest-room-zh.png` });
  await zh.page.click('[data-question="q1"] .option >> text=Yes');
  await zh.page.waitForSelector('[data-question="q1"].answered');
  await zh.page.waitForFunction(() => document.getElementById('conn-text').textContent === '已连接');
  const z = zh.page;
  const notice = text => z.waitForFunction(t => Array.from(document.querySelectorAll('.row.system')).some(r => r.textContent.includes(t)), text);
  // A held prompt, confirmed; the reply streams in.
  await z.fill('#composer', 'please add tests');
  await z.click('#send');
  await z.waitForFunction(() => document.getElementById('composer').value === '');
  await z.waitForSelector('#precheck:not([hidden])');
  await z.waitForFunction(() => (document.querySelector('.live-assistant') || {}).textContent?.includes('Streaming reply'));
  await contrast(z, 'zh: a held prompt, a reply streaming');
  await z.click('#precheck-confirm');
  await notice('已确认，AI 开始执行。');
  check(await z.locator('#precheck').isHidden(), 'zh: the precheck bar closes on confirm');

  // A transparent PNG picked through the image button, then the held prompt discarded.
  const [chooser] = await Promise.all([z.waitForEvent('filechooser'), z.click('#pick-image')]);
  await chooser.setFiles(pictureFile);
  await z.waitForSelector('#staged .chip img');
  const kb = parseInt(await z.textContent('#staged .chip span'), 10);
  check(kb > 0 && kb <= 200, `zh: the staged JPEG is at most 200 KB (${kb} KB)`);
  await z.fill('#composer', 'what is in this picture');
  await z.screenshot({ path: `${shots}/guest-image-zh.png` });
  await z.click('#send');
  await z.waitForSelector('#precheck:not([hidden])');
  check(await z.locator('#staged').isHidden(), 'zh: the staged picture is cleared after sending');
  await z.click('#precheck-edit');
  await z.waitForFunction(() => document.getElementById('composer').value === 'what is in this picture');
  await z.fill('#composer', '');

  // A quick action with two parameters, asked through the browser's prompt dialogs.
  const answers = ['首页标题', '你好，访客'];
  const asked = [];
  const onDialog = d => { asked.push(d.message()); d.accept(answers.shift()); };
  z.on('dialog', onDialog);
  const acted = z.waitForResponse(r => r.url().endsWith('/api/action'));
  await z.click('[data-action="change-text"]');
  check((await acted).status() === 202, 'zh: the quick action was taken');
  z.off('dialog', onDialog);
  check(asked[0] === '位置（最多 60 字）' && asked[1] === '新文案（最多 500 字）', `zh: the parameter prompts (${asked.join(' | ')})`);

  // A long turn, stopped.
  await z.fill('#composer', 'run the long job');
  await z.click('#send');
  await z.waitForSelector('#cancel:not([hidden])');
  await z.waitForFunction(() => document.getElementById('send').dataset.state === 'working');
  await z.fill('#composer', 'x');
  check((await z.getAttribute('#send', 'data-state')) === 'queue', 'zh: with text while busy the button queues');
  await z.fill('#composer', '');
  await contrast(z, 'zh: a turn under way');
  await z.click('#cancel');
  await z.waitForSelector('#cancel', { state: 'hidden' });

  // The read-only tabs.
  await readOnlyTabs(z, 'zh');
  check(zh.errors.length === 0, `zh: page errors ${zh.errors.join(' | ')}`);

  // The attacker pages, in the browser that holds the guest's cookies.
  for (const host of ['127.0.0.2', '127.0.0.1']) {
    const server = await attackerServer(host);
    const evil = await zh.context.newPage();
    await evil.goto(`http://${host}:${server.address().port}/`);
    await evil.waitForFunction(() => document.title !== 'pending', null, { timeout: 15000 });
    const out = JSON.parse(await evil.title());
    check(out.ws !== 'open', `${host}: attacker WebSocket opened`);
    check(out.unlockCollab === 'error', `${host}: attacker read a reply with X-Collab (${out.unlockCollab})`);
    console.log(`attacker ${host}: ${JSON.stringify(out)}`);
    await evil.close();
    server.close();
  }
  // A browser without the room's cookies gets the link-expired page.
  const stranger = await browser.newPage();
  await stranger.goto(`${base}/c/room1/`);
  check((await stranger.textContent('h1')) === '链接已失效', 'the link-expired page');
  await contrast(stranger, 'the link-expired page');
  await stranger.close();
  // Leave: the session ends and the page says so.
  await z.click('#leave');
  await z.waitForFunction(() => document.body.textContent.includes('已离开'));
  await contrast(z, 'zh: left');
  check(!(await zh.context.cookies()).some(c => c.name === 'vekn_collab' && c.value), 'zh: the session cookie is cleared');
  await zh.context.close();

  // English, by browser language.
  const en = await enter(browser, 'en-US');
  // The passcode page is Chinese whatever the browser's language; only a failed attempt is told in
  // the guest's language.
  check((await en.page.textContent('#join')) === '进入协作 →', 'en: the passcode page stays Chinese');
  await en.page.fill('#passcode', 'WRONG000');
  await en.page.fill('#name', 'Bo');
  await en.page.click('#join');
  await en.page.waitForSelector('#error:not([hidden])');
  check((await en.page.textContent('#error')) === 'Wrong passcode; try again.', 'en: wrong passcode text');
  await en.page.screenshot({ path: `${shots}/guest-passcode-en.png` });
  await contrast(en.page, 'en: the passcode page');
  await en.page.fill('#passcode', passcode);
  await en.page.fill('#name', 'Bo');
  // While the passcode is checked the join button waits, disabled.
  const unlock = await held(en.page, /\/api\/unlock$/);
  await en.page.click('#join');
  await en.page.waitForSelector('#join:disabled');
  await contrast(en.page, 'en: the passcode being checked');
  await unlock();
  await en.page.waitForSelector('.row.user');
  check((await en.page.textContent('#leave')) === 'Leave', 'en: leave label');
  check((await en.page.getAttribute('html', 'lang')) === 'en', 'en: html lang');
  check((await en.page.textContent('#tab-files')) === 'Files', 'en: the files tab');
  // The room's fixed Chinese tool labels are shown in English; a Chinese page keeps them.
  const steps = await en.page.$$eval('.tool', cards => cards.map(c => c.getAttribute('aria-label')));
  check(steps.join(' | ') === 'Run a command: Done | Call a tool: Done', `en: the tool steps (${steps.join(' | ')})`);
  check(!(await en.page.textContent('#timeline')).includes('调用工具'), 'en: no Chinese tool label');
  await readOnlyTabs(en.page, 'en');
  await en.page.fill('#composer', 'hello from Bo');
  await en.page.click('#send');
  await en.page.waitForSelector('#precheck:not([hidden])');
  check((await en.page.textContent('#precheck-confirm')) === 'Confirm', 'en: the precheck bar');
  await contrast(en.page, 'en: a held prompt');
  await en.page.screenshot({ path: `${shots}/guest-room-en.png` });
  check(en.errors.length === 0, `en: page errors ${en.errors.join(' | ')}`);
  await en.context.close();
} catch (e) {
  // A step that threw ends the walk; what failed before it is reported with it.
  failures.push(`the walk stopped: ${String(e.message || e).split('\n').slice(0, 4).join(' | ')}`);
} finally {
  await browser.close();
}
finish('guest walk');
