// The contrast of every text a guest can see, measured in the browser as it draws the page: each
// visible text node (and each shown placeholder and typed value) against the ground under it,
// composed from every element beneath it (their background colours, each stop of a gradient,
// translucent grounds and faded elements), not only the states an automatic checker happens to
// meet. WCAG AA: 4.5:1, 3:1 for large text (24 px, or 18.66 px bold).

// Runs in the page: the texts under root (the document when absent) below their contrast.
function measure(root) {
  const rgba = c => {
    const m = String(c).match(/[\d.]+/g);
    if (!m || m.length < 3) return [0, 0, 0, 0];
    const n = m.map(Number);
    return [n[0], n[1], n[2], n.length > 3 ? n[3] : 1];
  };
  const over = (top, under) => {
    const a = top[3] + under[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    return [0, 1, 2].map(i => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / a).concat(a);
  };
  const mix = (a, b, o) => a.map((v, i) => v * o + b[i] * (1 - o));
  const lum = c => c.slice(0, 3).map(v => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const WHITE = [255, 255, 255, 1];

  // The layers an element paints under its content: its background colour, then one of the stops
  // of its gradient (each stop is a ground of its own).
  function levels(e) {
    const chain = [];
    for (let g = e; g; g = g.parentElement) chain.unshift(g);
    return chain.map(g => {
      const st = getComputedStyle(g);
      const stops = /gradient/.test(st.backgroundImage) ? (st.backgroundImage.match(/rgba?\([^)]*\)/g) || []).map(rgba) : [];
      return { color: rgba(st.backgroundColor), stops, opacity: parseFloat(st.opacity) };
    });
  }
  // The colour of one pixel: the layers of the chain, the top paint (the text) on the last one, each
  // element's opacity applied to everything it and its children paint.
  function pixel(lv, choice, top) {
    const at = (i, under) => {
      let c = over(lv[i].color, under);
      if (lv[i].stops.length) c = over(lv[i].stops[choice[i]], c);
      c = i === lv.length - 1 ? (top ? over(top, c) : c) : at(i + 1, c);
      return mix(c, under, lv[i].opacity);
    };
    return at(0, WHITE);
  }
  function lowest(e, color) {
    const lv = levels(e);
    let choices = [lv.map(() => 0)];
    lv.forEach((l, i) => {
      if (l.stops.length < 2) return;
      choices = choices.flatMap(c => l.stops.map((_, s) => { const d = c.slice(); d[i] = s; return d; })).slice(0, 64);
    });
    let low = Infinity;
    for (const c of choices) low = Math.min(low, ratio(pixel(lv, c, color), pixel(lv, c, null)));
    return low;
  }
  const scrolls = e => {
    for (let g = e.parentElement; g; g = g.parentElement) {
      const st = getComputedStyle(g);
      if (/(auto|scroll)/.test(st.overflowY + st.overflowX) && (g.scrollHeight > g.clientHeight || g.scrollWidth > g.clientWidth)) return true;
    }
    return false;
  };
  // Shown to the eye: not hidden, not clipped down to nothing (a text for screen readers only),
  // and on the screen unless a scrolling region holds it.
  function seen(e, rects) {
    if (e.closest('[hidden], script, style, noscript, title')) return false;
    const st = getComputedStyle(e);
    if (st.visibility !== 'visible' || parseFloat(st.opacity) === 0) return false;
    for (let g = e; g; g = g.parentElement) {
      const s = getComputedStyle(g), r = g.getBoundingClientRect();
      if (s.clip !== 'auto' && s.clip !== '' && s.position === 'absolute') return false;
      if (s.clipPath !== 'none') return false;
      if (s.overflow !== 'visible' && (r.width <= 1 || r.height <= 1)) return false;
    }
    const r = Array.from(rects).find(x => x.width > 0 && x.height > 0);
    if (!r) return false;
    return scrolls(e) || (r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth);
  }
  const name = e => `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}${e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : ''}`;
  const path = e => { const up = []; for (let g = e; g && g !== document.body && up.length < 3; g = g.parentElement) up.unshift(name(g)); return up.join(' > '); };
  const out = [];
  function judge(e, color, text, st) {
    const size = parseFloat(st.fontSize), bold = parseInt(st.fontWeight, 10) >= 700;
    const need = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
    const low = lowest(e, rgba(color));
    if (low < need - 0.005) out.push({ where: path(e), text: text.trim().slice(0, 40), ratio: Math.round(low * 100) / 100, need });
  }
  const base = root || document.body;
  const walker = document.createTreeWalker(base, NodeFilter.SHOW_TEXT);
  const judged = new Set();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.data.trim()) continue;
    const e = n.parentElement;
    if (!e || e.closest('svg')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    if (!seen(e, range.getClientRects())) continue;
    const key = e;
    if (judged.has(key)) continue;
    judged.add(key);
    const st = getComputedStyle(e);
    judge(e, st.color, n.data, st);
  }
  for (const e of base.querySelectorAll('input:not([type=hidden]):not([type=file]), textarea')) {
    if (!seen(e, e.getClientRects())) continue;
    if (e.value) judge(e, getComputedStyle(e).color, e.value, getComputedStyle(e));
    else if (e.placeholder) judge(e, getComputedStyle(e, '::placeholder').color, e.placeholder, getComputedStyle(e, '::placeholder'));
  }
  return out;
}

const source = `window.__contrast = ${measure.toString()};`;
async function install(page) {
  if (!(await page.evaluate(() => !!window.__contrast))) await page.evaluate(source);
}
const said = low => `${low.where} "${low.text}" ${low.ratio}:1 (needs ${low.need}:1)`;

// The texts below their contrast in the page as it stands; with hover set, also each control's
// texts while the pointer rests on it (on a screen with a pointer).
// An answered question is faded on purpose (its options disabled, the card inactive) until the
// room takes it away; its texts are not counted.
const answered = low => /\.question\.answered > /.test(low.where);
export async function lowContrast(page, where, { hover = false, except = answered } = {}) {
  await install(page);
  const found = new Map();
  const keep = (lows, state) => {
    for (const l of lows) if (!except(l)) found.set(`${state}${said(l)}`, `${where}${state}: contrast ${said(l)}`);
  };
  keep(await page.evaluate(() => window.__contrast()), '');
  if (hover) {
    const controls = await page.$$('button, summary, a[href], .chip');
    for (const c of controls) {
      const shown = await c.evaluate(e => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && !e.closest('[hidden]') && getComputedStyle(e).visibility === 'visible';
      }).catch(() => false);
      if (!shown) continue;
      if (!(await c.hover({ timeout: 1000, force: true }).then(() => true, () => false))) continue;
      keep(await c.evaluate(e => window.__contrast(e)), ' (pointer over it)');
    }
    await page.mouse.move(0, 0);
  }
  return Array.from(found.values());
}
