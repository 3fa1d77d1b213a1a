// The room page: the room's description, its socket, the timeline and the composer.
(function () {
  'use strict';
  var zh = /^zh/i.test(navigator.language || '');
  var EN = {
    '访客': 'Guest', '助手': 'Assistant', '系统': 'System', '协作': 'Collab', '详情': 'Details', '编辑者': 'Editor',
    '查看者': 'Viewer', '只读': 'Read-only', '读写': 'Read/write',
    '只读 · 你可以提问和查看，AI 不会修改项目文件': 'Read-only · ask and inspect; the AI will not modify project files',
    '已连接': 'Connected', '重连中': 'Reconnecting', '已断开': 'Disconnected', '连接失败': 'Connection failed',
    '发送': 'Send', '发送中…': 'Sending…', '排队': 'Queue', '工作中…': 'Working…', '（图片/文件）': '(image/file)',
    '只读档：可以提问和查看，AI 不会修改项目文件。': 'Read-only: ask and inspect; the AI will not modify project files.',
    '读写档：可修改项目文件，项目目录以外的写入会被拒绝。': 'Read/write: project files may change; writes outside the project are refused.',
    '已加入协作': 'Joined the collaboration', '在下面提问，或点上面的快捷入口。': 'Ask below, or use a quick action above.',
    '正在连接项目会话…': 'Connecting to the project session…', '协作已结束': 'Collaboration ended',
    '链接已关闭或你已被移出房间。': 'The link is closed or you were removed from the room.',
    '请向项目所有者要一条新的链接。': 'Ask the project owner for a new link.', '请刷新页面重试。': 'Refresh the page and retry.',
    '离开': 'Leave', '客户端': 'Client', '分享者客户端版本': 'Host client version', '快捷入口': 'Quick actions',
    '排队中': 'Queued', '当前轮结束后按顺序执行': 'Runs in order after the current turn',
    '描述你想改什么，或用上面的快捷入口…': 'Describe the change, or use a quick action above…', '图片': 'Image',
    '停止': 'Stop', '房间连接后即可发送消息。': 'You can send messages once the room connects.',
    'AI 正在评估你的需求，确认后再执行。': 'The AI is checking your request before it runs.', '修改需求': 'Edit request',
    '确认执行': 'Confirm', '协作会话': 'Collaboration session', '进行中': 'Running', '失败': 'Failed', '完成': 'Done',
    '提交选择': 'Submit choice'
  };
  function t(s) { return zh ? s : (EN[s] || s); }
  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function localise() {
    document.documentElement.lang = zh ? 'zh-CN' : 'en';
    if (zh) return;
    document.querySelectorAll('[data-i18n]').forEach(function (e) {
      if (e.children.length === 0) e.textContent = t(e.getAttribute('data-i18n'));
    });
    document.querySelectorAll('[data-i18n-placeholder]').forEach(function (e) { e.placeholder = t(e.getAttribute('data-i18n-placeholder')); });
    document.querySelectorAll('[data-i18n-title]').forEach(function (e) { e.title = t(e.getAttribute('data-i18n-title')); });
  }

  // ---- Markdown subset: everything escaped first, so no markup of the text passes. ----
  function esc(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function inline(s) {
    var codes = [];
    s = esc(s).replace(/`([^`]+)`/g, function (_, c) { codes.push(c); return '\u0000' + (codes.length - 1) + '\u0000'; });
    s = s.replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>');
    s = s.replace(/(^|[^*])\*([^*]+)\*/g, '$1<em>$2</em>');
    s = s.replace(/\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/g, '<a href="$2" target="_blank" rel="noopener noreferrer nofollow">$1</a>');
    return s.replace(/\u0000(\d+)\u0000/g, function (_, i) { return '<code>' + codes[+i] + '</code>'; });
  }
  function markdown(text) {
    var lines = String(text).replace(/\r\n/g, '\n').split('\n'), out = [], para = [], list = null, i = 0;
    function flush() {
      if (para.length) out.push('<p>' + para.map(inline).join('<br>') + '</p>');
      para = [];
      if (list) { out.push('</' + list + '>'); list = null; }
    }
    while (i < lines.length) {
      var line = lines[i], trimmed = line.trim(), m;
      if (trimmed.indexOf('```') === 0) {
        flush();
        var lang = trimmed.slice(3).trim(), code = [];
        for (i++; i < lines.length && lines[i].trim().indexOf('```') !== 0; i++) code.push(lines[i]);
        out.push('<pre data-language="' + esc(lang) + '"><code>' + esc(code.join('\n')) + '</code></pre>');
        i++;
        continue;
      }
      if (!trimmed) { flush(); i++; continue; }
      if (/^([-*_])\1{2,}$/.test(trimmed)) { flush(); out.push('<hr>'); i++; continue; }
      if ((m = /^(#{1,6})\s+(.*)$/.exec(trimmed))) {
        flush();
        var level = Math.min(m[1].length, 3);
        out.push('<h' + level + '>' + inline(m[2]) + '</h' + level + '>');
        i++;
        continue;
      }
      if (trimmed[0] === '>') {
        flush();
        var quote = [];
        for (; i < lines.length && lines[i].trim()[0] === '>'; i++) quote.push(inline(lines[i].trim().slice(1).trim()));
        out.push('<blockquote>' + quote.join('<br>') + '</blockquote>');
        continue;
      }
      var kind = /^[-*+]\s+/.test(trimmed) ? 'ul' : (/^\d+[.)]\s+/.test(trimmed) ? 'ol' : null);
      if (kind) {
        if (para.length) { out.push('<p>' + para.map(inline).join('<br>') + '</p>'); para = []; }
        if (list !== kind) { if (list) out.push('</' + list + '>'); out.push('<' + kind + '>'); list = kind; }
        out.push('<li>' + inline(trimmed.replace(/^([-*+]|\d+[.)])\s+/, '')) + '</li>');
        i++;
        continue;
      }
      if (list) { out.push('</' + list + '>'); list = null; }
      para.push(line);
      i++;
    }
    flush();
    return out.join('');
  }

  // ---- Timeline ----
  var items = new Map(), busy = false, queue = [], socket = null, delay = 1000, ping = null, ended = false;
  var inner = $('timeline-inner');
  function conn(text) { $('conn-text').textContent = t(text); }
  function stateCard(title, line) {
    inner.textContent = '';
    var c = el('div', 'state-card');
    c.appendChild(el('b', '', t(title)));
    c.appendChild(el('span', '', t(line)));
    inner.appendChild(c);
  }
  function row(item) {
    var role = item.role === 'user' || item.role === 'assistant' ? item.role : 'system';
    var r = el('div', 'row ' + role);
    r.dataset.seq = item.seq;
    var meta = el('div', 'meta');
    meta.appendChild(el('b', '', role === 'user' ? t('访客') : (role === 'assistant' ? 'VEK' : t('系统'))));
    meta.appendChild(el('span', 'tag', role === 'user' ? t('协作') : t('助手')));
    r.appendChild(meta);
    if (item.kind === 'tool' && item.tool) {
      var state = item.tool.state === 'running' ? 'running' : (item.tool.state === 'error' || item.tool.error ? 'error' : 'done');
      var word = state === 'running' ? '进行中' : (state === 'error' ? '失败' : '完成');
      var card = el('div', 'tool ' + state);
      card.setAttribute('aria-label', (item.tool.label || item.tool.name) + '：' + t(word));
      card.appendChild(el('span', 'name', item.tool.label || item.tool.name));
      card.appendChild(el('span', 'pill', t(word)));
      if (item.tool.detail) {
        var d = el('details');
        d.appendChild(el('summary', '', t('详情')));
        d.appendChild(el('pre', '', item.tool.detail));
        card.appendChild(d);
      }
      r.appendChild(card);
    } else if (role === 'user') {
      r.appendChild(el('div', 'bubble', item.text));
    } else {
      var p = el('div', 'prose');
      p.innerHTML = markdown(item.text);
      r.appendChild(p);
    }
    return r;
  }
  function renderAll() {
    inner.textContent = '';
    var sorted = Array.from(items.values()).sort(function (a, b) { return a.seq - b.seq; });
    if (!sorted.length) stateCard('已加入协作', '在下面提问，或点上面的快捷入口。');
    sorted.forEach(function (it) { inner.appendChild(row(it)); });
    scroll();
  }
  function scroll() { var tl = document.querySelector('.timeline'); tl.scrollTop = tl.scrollHeight; }
  function dropLive() { var l = inner.querySelector('.live-assistant'); if (l) l.remove(); }
  function upsert(item) {
    dropLive();
    var fresh = !items.has(item.seq);
    items.set(item.seq, item);
    if (fresh && items.size === 1) { renderAll(); return; }
    var old = inner.querySelector('[data-seq="' + item.seq + '"]');
    if (old) old.replaceWith(row(item)); else inner.appendChild(row(item));
    var card = inner.querySelector('.state-card');
    if (card) card.remove();
    scroll();
  }
  function delta(text) {
    var live = inner.querySelector('.live-assistant');
    if (!live) {
      live = el('div', 'row assistant live-assistant');
      var meta = el('div', 'meta');
      meta.appendChild(el('b', '', 'VEK'));
      meta.appendChild(el('span', 'tag', t('助手')));
      live.appendChild(meta);
      live.appendChild(el('div', 'prose'));
      inner.appendChild(live);
    }
    live.querySelector('.prose').innerHTML = markdown(text);
    scroll();
  }
  function status(isBusy, q) {
    busy = !!isBusy;
    queue = Array.isArray(q) ? q : [];
    $('queue').hidden = queue.length === 0;
    $('queue-count').textContent = String(queue.length);
    var list = $('queue-items');
    list.textContent = '';
    queue.forEach(function (x) { list.appendChild(el('li', '', x.text || t('（图片/文件）'))); });
    $('cancel').hidden = !busy;
    var send = $('send');
    send.dataset.state = busy ? 'working' : '';
    send.textContent = busy ? t('排队') : t('发送');
  }
  function question(f) {
    var card = el('div', 'question');
    card.dataset.question = f.id;
    card.appendChild(el('b', '', f.title));
    var chosen = [];
    (f.options || []).forEach(function (opt) {
      var b = el('button', 'option', opt);
      b.type = 'button';
      b.addEventListener('click', function () {
        if (!f.multi) { answer(f.id, [opt], card); return; }
        var at = chosen.indexOf(opt);
        if (at < 0) chosen.push(opt); else chosen.splice(at, 1);
        b.classList.toggle('on', at < 0);
      });
      card.appendChild(b);
    });
    if (f.multi) {
      var submit = el('button', 'primary', t('提交选择'));
      submit.type = 'button';
      submit.addEventListener('click', function () { if (chosen.length) answer(f.id, chosen.slice(), card); });
      card.appendChild(submit);
    }
    inner.appendChild(card);
    scroll();
  }
  function answer(id, selected, card) {
    if (!socket || socket.readyState !== 1) return;
    socket.send(JSON.stringify({ type: 'answer', id: id, selected: selected }));
    card.classList.add('answered');
  }
  function frame(f) {
    if (!f || typeof f !== 'object') return;
    if (f.type === 'snapshot') {
      items.clear();
      (f.items || []).forEach(function (it) { items.set(it.seq, it); });
      renderAll();
      var st = f.status || {};
      status(f.busy !== undefined ? f.busy : st.busy, f.queue !== undefined ? f.queue : st.queue);
    } else if (f.type === 'upsert' && f.item) upsert(f.item);
    else if (f.type === 'delta') delta(f.text || '');
    else if (f.type === 'status') status(f.busy, f.queue);
    else if (f.type === 'notice') upsert({ seq: Number.MAX_SAFE_INTEGER - items.size, role: 'system', text: f.text || '' });
    else if (f.type === 'question') question(f);
    else if (f.type === 'questionAnswered') {
      var c = inner.querySelector('[data-question="' + CSS.escape(String(f.id)) + '"]');
      if (c) { c.classList.add('answered'); setTimeout(function () { c.remove(); }, 400); }
    }
  }
  function bootstrap() {
    return fetch('./api/bootstrap', { headers: { Accept: 'application/json' }, credentials: 'same-origin' });
  }
  function end(title, line) {
    ended = true;
    conn('已断开');
    stateCard(title, line);
    $('composer').disabled = true;
    $('send').disabled = true;
  }
  function connect() {
    if (ended) return;
    socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + location.pathname.replace(/[^/]*$/, '') + 'ws');
    socket.onopen = function () {
      delay = 1000;
      conn('已连接');
      ping = setInterval(function () { if (socket.readyState === 1) socket.send('{"type":"ping"}'); }, 20000);
    };
    socket.onmessage = function (e) {
      var f;
      try { f = JSON.parse(e.data); } catch (_) { return; }
      frame(f);
    };
    socket.onclose = function () {
      clearInterval(ping);
      if (ended) return;
      conn('重连中');
      bootstrap().then(function (r) {
        if (!r.ok) { end('协作已结束', '链接已关闭或你已被移出房间。'); return; }
        retry();
      }, retry);
    };
  }
  function retry() { setTimeout(connect, delay); delay = Math.min(delay * 2, 10000); }

  // ---- Composer ----
  function newId() {
    if (window.crypto && crypto.randomUUID) return crypto.randomUUID();
    return 'r' + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
  }
  function post(path, body) {
    return fetch(path, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Collab': '1' }, body: JSON.stringify(body || {})
    });
  }
  function sendPrompt() {
    var box = $('composer'), text = box.value.trim();
    if (!text) return;
    var send = $('send');
    send.disabled = true;
    send.dataset.state = 'sending';
    post('./api/prompt', { text: text, requestId: newId() }).then(function (r) {
      if (r.ok) box.value = '';
    }).catch(function () {}).then(function () { send.disabled = false; send.dataset.state = busy ? 'working' : ''; });
  }
  localise();
  bootstrap().then(function (r) {
    if (!r.ok) { end('协作已结束', '请向项目所有者要一条新的链接。'); return null; }
    return r.json();
  }).then(function (b) {
    if (!b) return;
    var space = b.space || {}, me = b.me || {}, read = space.tier === 'read';
    var role = me.role || (read ? 'viewer' : 'editor');
    if (read) { $('tier-badge').classList.add('read'); $('tier-banner').hidden = false; }
    $('tier-badge').textContent = t(read ? '只读' : '读写');
    $('project-title').textContent = space.title || '';
    var line = (me.name || '') + ' · ' + t(role === 'editor' ? '编辑者' : '查看者') + ' · ' + t(read ? '只读' : '读写');
    if (space.branch && space.branch.branch) line += ' · ' + space.branch.branch;
    $('owner-line').textContent = line;
    document.title = t('协作') + ' · ' + (space.title || '');
    var bar = $('actions');
    (b.actions || []).forEach(function (a) {
      var chip = el('button', 'chip' + (a.risk === 'danger' ? ' danger' : (a.risk === 'caution' ? ' caution' : '')), a.label);
      chip.type = 'button';
      bar.appendChild(chip);
    });
    $('composer').disabled = false;
    $('pick-image').disabled = false;
    $('send').disabled = false;
    $('composer').focus();
    $('hint').textContent = t(read ? '只读档：可以提问和查看，AI 不会修改项目文件。' : '读写档：可修改项目文件，项目目录以外的写入会被拒绝。');
    renderAll();
    connect();
  }, function () { conn('连接失败'); stateCard('连接失败', '请刷新页面重试。'); });
  $('send').addEventListener('click', sendPrompt);
  $('composer').addEventListener('keydown', function (e) { if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); sendPrompt(); } });
  $('cancel').addEventListener('click', function () { post('./api/cancel', {}); });
  $('leave').addEventListener('click', function () {
    ended = true;
    post('./api/leave', {}).catch(function () {}).then(function () { if (socket) socket.close(); end('协作已结束', '请向项目所有者要一条新的链接。'); });
  });
})();
