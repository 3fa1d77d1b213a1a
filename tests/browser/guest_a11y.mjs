// The guest pages for every guest, in a real browser: axe-core's WCAG 2.1 A and AA rules over each
// view at a phone's and a desktop's size in both languages, the contrast of every visible text in
// each state met on the way (a turn under way with prompts waiting, running, finished and failed
// steps, each tab; on a desktop also with the pointer over each control), touch target sizes,
// Chinese labels marked as Chinese in the English page; then a keyboard walk of the room page (a
// visible focus ring on every stop, the skip links, focus kept after opening a folder, chosen
// options and the current tab said to assistive technology, a streamed reply announced once it
// settles) and a phone walk (a file tapped in a 40-file folder shows its preview in the listing's
// place; the connection indicator).
// Usage: node guest_a11y.mjs <port> <link token> <passcode> <screenshot folder> <PNG to stage>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';
import { lowContrast } from './contrast.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-guest-a11y-'));
process.env.TMPDIR = scratch;
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

const [port, token, passcode, shots, pictureFile] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const failures = [];
function check(ok, what) { if (!ok) failures.push(what); }

// The violations the page keeps on purpose: the rule, a pattern of the node's selector, and why.
const EXCEPTIONS = [
  { rule: 'color-contrast', target: /^\.answered > b$|\.answered > (b|button)/,
    reason: 'an answered question is an inactive component (its options disabled), faded to .45 by design; '
      + 'the room takes it away 400 ms after it records the answer' }
];
function excepted(rule, target) {
  return EXCEPTIONS.some(e => e.rule === rule && e.target.test(target));
}

const SIZES = { phone: { width: 390, height: 844 }, desktop: { width: 1280, height: 800 } };
const MIN_TARGET = { phone: 44, desktop: 24 };

async function axe(page, where) {
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] }, resultTypes: ['violations', 'incomplete']
  }));
  // Text on a gradient, which axe leaves undecided: measured here against every stop of the gradient.
  const onGradient = result.incomplete.filter(v => v.id === 'color-contrast').flatMap(v => v.nodes)
    .filter(n => n.any.some(c => (c.data || {}).messageKey === 'bgGradient')).map(n => n.target[0]);
  for (const low of await page.evaluate(gradientContrast, onGradient)) failures.push(`${where}: contrast on a gradient: ${low}`);
  for (const v of result.violations)
    for (const n of v.nodes) {
      const target = n.target.join(' ');
      if (!excepted(v.id, target)) failures.push(`${where}: axe ${v.id} at ${target}: ${n.failureSummary.replace(/\s+/g, ' ')}`);
    }
}

// For each selector: the lowest contrast of its text against the stops of the gradient under it,
// with the translucent grounds between them laid over; reported when under 4.5:1 (3:1 for large text).
function gradientContrast(selectors) {
  const rgba = c => { const m = c.match(/[\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
  const over = (top, under) => top.slice(0, 3).map((v, i) => v * top[3] + under[i] * (1 - top[3])).concat(1);
  const lum = c => c.slice(0, 3).map(v => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const out = [];
  for (const sel of selectors) {
    const e = document.querySelector(sel);
    if (!e || e.disabled || e.closest('[disabled]')) continue;
    const chain = [];
    let g = e;
    for (; g && !/gradient/.test(getComputedStyle(g).backgroundImage); g = g.parentElement) chain.unshift(g);
    if (!g) continue;
    const stops = (getComputedStyle(g).backgroundImage.match(/rgba?\([^)]*\)/g) || []).map(rgba);
    const st = getComputedStyle(e), size = parseFloat(st.fontSize), bold = parseInt(st.fontWeight, 10) >= 700;
    const need = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
    let low = Infinity;
    for (const stop of stops) {
      let ground = over(stop, [0, 0, 0]);
      for (const c of chain) ground = over(rgba(getComputedStyle(c).backgroundColor), ground);
      low = Math.min(low, ratio(over(rgba(st.color), ground), ground));
    }
    if (low < need) out.push(`${sel} ${low.toFixed(2)}:1`);
  }
  return out;
}

// Every visible control at least min × min CSS px (links inside running text excepted, and the
// scrollable blocks, which take the keyboard's focus but no tap).
async function targets(page, where, min) {
  const small = await page.evaluate(m => Array.from(document.querySelectorAll(
    'button, a[href], summary, input:not([type=hidden]), textarea, select, [tabindex]:not([tabindex="-1"], [role=region])'))
    .filter(e => !e.closest('.prose p, .prose li'))
    .map(e => ({ e, r: e.getBoundingClientRect() }))
    .filter(({ e, r }) => r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden')
    .filter(({ r }) => r.width < m - 0.5 || r.height < m - 0.5)
    .map(({ e, r }) => `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}.${e.className} "${(e.textContent || '').trim().slice(0, 20)}" ${Math.round(r.width)}×${Math.round(r.height)}`), min);
  for (const s of small) failures.push(`${where}: target under ${min} px: ${s}`);
}

// Every block that scrolls sideways takes the focus and says what it holds; every tool card is a
// group named by its step and its state.
async function named(page, where) {
  const bad = await page.evaluate(() => [
    ...Array.from(document.querySelectorAll('pre')).filter(e => e.getClientRects().length && !e.closest('.tool'))
      .filter(e => e.tabIndex !== 0 || e.getAttribute('role') !== 'region' || !(e.getAttribute('aria-label') || '').trim())
      .map(e => `pre.${e.className} without a focusable, named region`),
    ...Array.from(document.querySelectorAll('.tool')).filter(e => e.getAttribute('role') !== 'group' || !e.getAttribute('aria-label'))
      .map(e => `tool card "${e.textContent.slice(0, 20)}" without a named group`)]);
  for (const b of bad) failures.push(`${where}: ${b}`);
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

// Every text of the page as it stands below its contrast; on a screen with a pointer, also each
// control's texts while the pointer rests on it.
async function contrast(page, where, phone) {
  for (const low of await lowContrast(page, where, { hover: !phone, except: l => excepted('color-contrast', l.where) }))
    failures.push(low);
}

async function waitForText(page, selector, text) {
  await page.waitForFunction(([s, t]) => (document.querySelector(s) || {}).textContent?.includes(t), [selector, text]);
}

// The views, in the order a guest meets them; each leaves the page showing it.
const VIEWS = [
  { name: 'passcode', open: async p => {
    await p.fill('#passcode', 'WRONG000');
    await p.fill('#name', 'Ann');
    await p.click('#join');
    await p.waitForSelector('#error:not([hidden])');
  } },
  { name: 'room', open: async (p, where, phone) => {
    await p.fill('#passcode', passcode);
    await p.click('#join');
    await p.waitForSelector('[data-question="q1"] .option');
    await p.waitForSelector('.tool.error');
    // A turn under way, nothing typed: the send button waits, disabled.
    await p.waitForFunction(() => document.getElementById('send').dataset.state === 'working');
    await contrast(p, `${where} (nothing typed)`, phone);
    // An option of the several-answer question chosen, and released again.
    await p.click('[data-question="q2"] .option >> text=Lint');
    check((await p.getAttribute('[data-question="q2"] .option >> text=Lint', 'aria-pressed')) === 'true',
      `${where}: a chosen option of a several-answer question is pressed`);
    await contrast(p, `${where} (an option chosen)`, phone);
    await p.click('[data-question="q2"] .option >> text=Lint');
    await p.setInputFiles('#image-input', pictureFile);
    await p.waitForSelector('#staged .chip img');
    for (const summary of await p.$$('.tool summary')) await summary.click();
    // The single-answer question answered: its card stays, faded, until the room confirms.
    await p.click('[data-question="q1"] .option >> text=Later');
    await p.waitForSelector('[data-question="q1"].answered');
    // A tapped option says it is the one chosen, on a phone as with the keyboard.
    check((await p.getAttribute('[data-question="q1"] .option >> text=Later', 'aria-pressed')) === 'true',
      'room: the tapped option of a single-answer question is pressed');
    await p.waitForFunction(() => document.getElementById('conn-text').textContent !== '');
  } },
  { name: 'files', open: async (p, where, phone) => {
    await p.click('#tab-files');
    await p.waitForSelector('.file-list li.file button >> text=README.md');
    await contrast(p, `${where} (the project root)`, phone);
    await p.click('.file-list li.file button >> text=README.md');
    await waitForText(p, '#file-preview', 'hello guests, again');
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

// Records what the page's live regions say: one entry per batch of changes to a live region.
function listen() {
  window.__said = [];
  new MutationObserver(records => {
    const regions = new Set();
    for (const r of records) {
      const n = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      const region = n && n.closest('[aria-live]:not([aria-live="off"]), [role=status], [role=log], [role=alert]');
      if (region) regions.add(region);
    }
    for (const region of regions) window.__said.push(region.textContent);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
}

// One step of a walk: a step that throws is a failure of its own, and the walk goes on.
async function step(what, body) {
  // A timeout's first line does not say what it waited for; the call log's first lines do.
  try { await body(); } catch (e) { failures.push(`${what}: ${String(e.message || e).split('\n').slice(0, 4).join(' | ')}`); }
}

// The room page with the keyboard alone.
async function keyboardWalk(k) {
  await k.reload();
  await k.waitForSelector('[data-question="q2"] .option');
  await k.waitForFunction(() => document.activeElement && document.activeElement.id === 'composer');
  await k.evaluate(listen);
  const focused = () => k.evaluate(() => {
    const e = document.activeElement, st = getComputedStyle(e), r = e.getBoundingClientRect();
    return {
      what: `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}.${e.className} "${(e.textContent || '').trim().slice(0, 24)}"`,
      id: e.id, text: (e.textContent || '').trim(), selected: e.getAttribute('aria-selected'), body: e === document.body,
      seen: e.dataset.stop !== undefined, ring: st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) >= 2,
      inView: r.width > 0 && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth
    };
  });
  await step('keyboard: the Tab order', async () => {
    // Round the whole Tab order, from the message box until a stop comes again.
    const stops = [];
    for (let i = 0; i < 80; i++) {
      await k.keyboard.press('Tab');
      const f = await focused();
      if (f.body) continue;
      if (f.seen) break;
      await k.evaluate(n => { document.activeElement.dataset.stop = n; }, i);
      stops.push(f);
      check(f.ring, `keyboard: no focus ring at ${f.what}`);
      check(f.inView, `keyboard: the focused ${f.what} is out of sight`);
    }
    const first = await k.evaluate(() => Array.from(document.querySelectorAll('[data-stop]')).slice(0, 2).map(e => e.id));
    check(first[0] === 'skip-composer' && first[1] === 'skip-newest', `keyboard: the skip links come first (${first.join(', ')})`);
    check(stops.some(s => s.id === 'composer'), 'keyboard: the message box is a stop');
    check(stops.filter(s => s.selected !== null).length === 1, `keyboard: the tab bar is one stop (${stops.map(s => s.id || s.text.slice(0, 12)).join(', ')})`);
  });
  await step('keyboard: the skip links', async () => {
    await k.focus('#skip-composer');
    await k.keyboard.press('Enter');
    check((await focused()).id === 'composer', 'keyboard: the first skip link reaches the message box');
    await k.screenshot({ path: `${shots}/a11y-keyboard-composer-en-desktop.png` });
    await k.focus('#skip-newest');
    await k.keyboard.press('Enter');
    const newest = await focused();
    check(newest.text.startsWith('Which checks') && newest.inView, `keyboard: the second skip link reaches the newest entry (${newest.what})`);
    await k.screenshot({ path: `${shots}/a11y-keyboard-newest-en-desktop.png` });
  });
  await step('keyboard: chosen options', async () => {
    await k.focus('[data-question="q2"] .option');
    await k.keyboard.press('Space');
    check((await k.getAttribute('[data-question="q2"] .option', 'aria-pressed')) === 'true', 'keyboard: a chosen option is pressed');
    await k.keyboard.press('Space');
    check((await k.getAttribute('[data-question="q2"] .option', 'aria-pressed')) === 'false', 'keyboard: an option chosen again is released');
  });
  await step('keyboard: the tabs', async () => {
    await k.focus('#tabs [data-view="chat"]');
    await k.keyboard.press('ArrowRight');
    await k.waitForSelector('.file-list li.dir');
    const tab = await focused();
    check(tab.id === 'tab-files' && tab.selected === 'true', `keyboard: ArrowRight selects the files tab (${tab.what} ${tab.selected})`);
    check((await k.getAttribute('#tabs [data-view="chat"]', 'aria-selected')) === 'false', 'keyboard: the chat tab is no longer selected');
  });
  await step('keyboard: opening a folder', async () => {
    await k.click('#tab-files');
    await k.waitForSelector('.file-list li.dir');
    await k.focus('.file-list li.dir button');
    await k.keyboard.press('Enter');
    await k.waitForSelector('.file-list li.file >> text=file40.txt');
    const inside = await focused();
    check(inside.text.startsWith('file01.txt'), `keyboard: after opening a folder the focus is on its first entry (${inside.what})`);
    await k.focus('[data-key="up"]');
    await k.keyboard.press('Enter');
    await k.waitForSelector('.file-list li.file >> text=README.md');
    const back = await focused();
    check(back.text === 'notes', `keyboard: going up puts the focus on the folder left (${back.what})`);
  });
  await step('files: a listing answered late does not cover the folder opened after it', async () => {
    // The files tab asks for the top folder again, answered only after the folder opened next.
    const top = /\/api\/files\?path=$/;
    await k.route(top, async (route) => { await new Promise((r) => setTimeout(r, 800)); await route.continue(); });
    await k.click('#tab-files');
    await k.click('.file-list li.dir button');
    await k.waitForSelector('.file-list li.file >> text=file40.txt');
    await k.waitForTimeout(1500);
    check(await k.isVisible('.file-list li.file >> text=file40.txt'),
      'files: the top folder answered late was shown over the folder opened after it');
    await k.unroute(top);
    await k.focus('[data-key="up"]');
    await k.keyboard.press('Enter');
    await k.waitForSelector('.file-list li.file >> text=README.md');
  });
  await step('keyboard: a streamed reply', async () => {
    // 40 pieces, one word more each, then the finished row: said once, whole.
    await k.click('#tabs [data-view="chat"]');
    await k.focus('#composer');
    await k.keyboard.type('stream please');
    await k.keyboard.press('Enter');
    await k.waitForFunction(() => Array.from(document.querySelectorAll('.row.assistant:not(.live-assistant)')).some(r => r.textContent.includes('word40')));
    await k.waitForTimeout(300);
    const said = (await k.evaluate(() => window.__said)).filter(x => x.includes('word'));
    check(said.length === 1 && said[0].includes('word1 ') && said[0].includes('word40'),
      `keyboard: the streamed reply is said once, whole (${said.length} times: ${said.slice(0, 3).join(' | ').slice(0, 200)})`);
  });
}

// The room page on a phone: a tapped file in a long folder, the owner line and the connection.
async function phoneWalk(p) {
  await step('phone: a file tapped in a long folder', async () => {
    await p.tap('#tab-files');
    // The tab shows what it showed last: the preview of README.md, until Back.
    await p.tap('[data-key="back"]');
    await p.tap('.file-list li.dir button');
    await p.waitForSelector('.file-list li.file >> text=file40.txt');
    // A tap on the entry's icon, not its name: the whole chip opens the file.
    await p.tap('.file-list li.file:nth-child(12) button svg');
    const opened = await p.waitForFunction(() => (document.getElementById('file-preview') || {}).textContent?.includes('note 12'), null, { timeout: 3000 })
      .then(() => true, () => false);
    check(opened, 'phone: a tap on a file entry\'s icon opens the file');
    if (!opened) await p.tap('.file-list li.file:nth-child(12) button');
    await waitForText(p, '#file-preview', 'note 12');
    await p.waitForTimeout(100);
    // The preview takes the listing's place, at the top of the tab.
    const box = await p.evaluate(() => {
      const r = document.getElementById('file-preview').getBoundingClientRect(), v = document.getElementById('view').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, viewTop: v.top, viewBottom: v.bottom, listing: !!document.querySelector('.file-list') };
    });
    check(box.top < box.viewBottom && box.bottom > box.viewTop && !box.listing,
      `phone: the tapped file's preview is in view in the listing's place (${JSON.stringify(box)})`);
    await p.screenshot({ path: `${shots}/a11y-tapped-en-phone.png` });
  });
  await step('phone: the owner line', async () => {
    const owner = await p.evaluate(() => {
      const e = document.getElementById('owner-line');
      return { text: e.textContent, clipped: e.scrollWidth > e.clientWidth + 1 || e.getBoundingClientRect().right > innerWidth };
    });
    check(owner.text.includes('vek/collab/sp-1-a-rather-long-branch-name') && !owner.clipped, `phone: the owner line shows the branch (${JSON.stringify(owner)})`);
  });
  await step('phone: the connection', async () => {
    const shown = () => p.evaluate(() => {
      const c = document.querySelector('.conn'), tx = document.getElementById('conn-text');
      const cr = c.getBoundingClientRect(), tr = tx.getBoundingClientRect();
      return { conn: cr.width > 0 && cr.height > 0, text: tx.textContent, textShown: tr.width > 2 && tr.height > 2 };
    });
    const online = await shown();
    check(online.conn && !online.textShown && online.text === 'Connected', `phone: connected shows a dot alone (${JSON.stringify(online)})`);
    // The room closes its sockets; the page reconnects a second later.
    await p.fill('#composer', 'drop the connection');
    await p.tap('#send');
    await p.waitForFunction(() => document.getElementById('conn-text').textContent !== 'Connected');
    const offline = await shown();
    check(offline.conn && offline.textShown, `phone: a lost connection is shown (${JSON.stringify(offline)})`);
    await contrast(p, 'phone: reconnecting', true);
    await p.screenshot({ path: `${shots}/a11y-offline-en-phone.png` });
  });
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
const kept = {};
try {
  for (const lang of ['en', 'zh']) {
    for (const size of ['phone', 'desktop']) {
      const phone = size === 'phone';
      const context = await browser.newContext({
        // The page has one look; a phone asking for a light one still gets it, so that is walked too.
        locale: lang === 'en' ? 'en-US' : 'zh-CN', viewport: SIZES[size], colorScheme: phone ? 'light' : 'dark',
        isMobile: phone, hasTouch: phone
      });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', e => errors.push(String(e)));
      await page.goto(`${base}/c/room1/?t=${token}`);
      await page.waitForSelector('#passcode');
      for (const view of VIEWS) {
        const where = `${view.name} ${lang} ${size}`;
        await step(where, async () => {
          await view.open(page, where, phone);
          await page.screenshot({ path: `${shots}/a11y-${view.name}-${lang}-${size}.png` });
          await axe(page, where);
          await contrast(page, where, phone);
          await targets(page, where, MIN_TARGET[size]);
          await named(page, where);
          if (lang === 'en') await chineseMarked(page, where);
        });
      }
      check(errors.length === 0, `${lang} ${size}: page errors ${errors.join(' | ')}`);
      kept[`${lang}-${size}`] = { context, page };
    }
  }

  await keyboardWalk(kept['en-desktop'].page);
  await phoneWalk(kept['en-phone'].page);
} finally {
  for (const f of failures) console.error('FAIL: ' + f);
  await browser.close();
}
if (failures.length) process.exit(1);
console.log('guest accessibility walk: all checks passed');
