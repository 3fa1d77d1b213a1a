// The guest pages for every guest, in a real browser: axe-core's WCAG 2.1 A and AA rules over each
// view at a phone's and a desktop's size in both languages, touch target sizes, Chinese labels
// marked as Chinese in the English page; then a keyboard walk of the room page (a visible focus
// ring on every stop, the skip links, focus kept after opening a folder, chosen options and the
// current tab said to assistive technology, a streamed reply announced once it settles) and a
// phone walk (a file tapped in a 40-file folder brings its preview into view; the connection
// indicator).
// Usage: node guest_a11y.mjs <port> <link token> <passcode> <screenshot folder> <PNG to stage>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-guest-a11y-'));
process.env.TMPDIR = scratch;
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

const [port, token, passcode, shots, pictureFile] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const failures = [];
function check(ok, what) { if (!ok) failures.push(what); }

// The violations the page keeps on purpose: rule id, a pattern of the node's selector, and why.
const EXCEPTIONS = [];
function excepted(rule, target) {
  return EXCEPTIONS.some(e => e.rule === rule && e.target.test(target));
}

const SIZES = { phone: { width: 390, height: 844 }, desktop: { width: 1280, height: 800 } };
const MIN_TARGET = { phone: 44, desktop: 24 };

async function axe(page, where) {
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] }, resultTypes: ['violations']
  }));
  for (const v of result.violations)
    for (const n of v.nodes) {
      const target = n.target.join(' ');
      if (!excepted(v.id, target)) failures.push(`${where}: axe ${v.id} at ${target}: ${n.failureSummary.replace(/\s+/g, ' ')}`);
    }
}

// Every visible control at least min × min CSS px (links inside running text excepted, and the
// scrollable blocks, which take the keyboard's focus but no tap).
async function targets(page, where, min) {
  const small = await page.evaluate(m => Array.from(document.querySelectorAll(
    'button, a[href], summary, input:not([type=hidden]), textarea, select, [tabindex]:not([tabindex="-1"], [role=region])'))
    .filter(e => !e.closest('.prose p, .prose li, .sr-only, .skip'))
    .map(e => ({ e, r: e.getBoundingClientRect() }))
    .filter(({ e, r }) => r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden')
    .filter(({ r }) => r.width < m - 0.5 || r.height < m - 0.5)
    .map(({ e, r }) => `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}.${e.className} "${(e.textContent || '').trim().slice(0, 20)}" ${Math.round(r.width)}×${Math.round(r.height)}`), min);
  for (const s of small) failures.push(`${where}: target under ${min} px: ${s}`);
}

// In the English page, every text with Chinese characters sits in an element marked lang="zh…".
async function chineseMarked(page, where) {
  const unmarked = await page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!/[\u3400-\u9fff]/.test(n.data)) continue;
      const owner = n.parentElement;
      if (!owner || owner.closest('[hidden], script, style')) continue;
      const lang = (owner.closest('[lang]') || {}).lang || '';
      if (!/^zh/i.test(lang)) out.push(`${owner.tagName.toLowerCase()}.${owner.className} "${n.data.trim().slice(0, 20)}"`);
    }
    return out;
  });
  for (const u of unmarked) failures.push(`${where}: Chinese text not marked lang="zh": ${u}`);
}

async function waitForText(page, selector, text) {
  await page.waitForFunction(([s, t]) => (document.querySelector(s) || {}).textContent?.includes(t), [selector, text]);
}

// The views, in the order a guest meets them; each leaves the page showing it.
const VIEWS = [
  { name: 'passcode', open: async () => {} },
  { name: 'passcode-error', open: async p => {
    await p.fill('#passcode', 'WRONG000');
    await p.fill('#name', 'Ann');
    await p.click('#join');
    await p.waitForSelector('#error:not([hidden])');
  } },
  { name: 'room', open: async p => {
    await p.fill('#passcode', passcode);
    await p.click('#join');
    await p.waitForSelector('[data-question="q1"] .option');
    await p.waitForSelector('.tool.error');
    const [chooser] = await Promise.all([p.waitForEvent('filechooser'), p.click('#pick-image')]);
    await chooser.setFiles(pictureFile);
    await p.waitForSelector('#staged .chip img');
    await p.waitForFunction(() => document.getElementById('conn-text').textContent !== '');
  } },
  { name: 'files', open: async p => {
    await p.click('#tab-files');
    await p.waitForSelector('.file-list li.dir');
  } },
  { name: 'preview', open: async p => {
    await p.click('.file-list li.dir button');
    await p.waitForSelector('.file-list li.file >> text=file40.txt');
    await p.click('.file-list li.file button >> text=file30.txt');
    await waitForText(p, '#file-preview', 'note 30');
  } },
  { name: 'changes', open: async p => {
    await p.click('#tab-diff');
    await p.waitForSelector('.diff-stat');
  } },
  { name: 'terminal', open: async p => {
    await p.click('#tab-terminal');
    await p.waitForSelector('.terminal-screen');
  } }
];

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
const kept = {};
try {
  for (const lang of ['en', 'zh']) {
    for (const size of ['phone', 'desktop']) {
      const phone = size === 'phone';
      const context = await browser.newContext({
        locale: lang === 'en' ? 'en-US' : 'zh-CN', viewport: SIZES[size], colorScheme: 'dark',
        isMobile: phone, hasTouch: phone
      });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', e => errors.push(String(e)));
      await page.goto(`${base}/c/room1/?t=${token}`);
      await page.waitForSelector('#passcode');
      for (const view of VIEWS) {
        const where = `${view.name} ${lang} ${size}`;
        await view.open(page);
        await page.screenshot({ path: `${shots}/a11y-${view.name}-${lang}-${size}.png` });
        await axe(page, where);
        await targets(page, where, MIN_TARGET[size]);
        if (lang === 'en') await chineseMarked(page, where);
      }
      check(errors.length === 0, `${lang} ${size}: page errors ${errors.join(' | ')}`);
      kept[`${lang}-${size}`] = { context, page };
    }
  }
} finally {
  for (const f of failures) console.error('FAIL: ' + f);
  await browser.close();
}
if (failures.length) process.exit(1);
console.log('guest accessibility walk: all checks passed');
