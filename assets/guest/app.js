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
    '无法再连接到房间，发起者可能已停止协作。': 'The room can no longer be reached; the owner may have stopped collaborating.',
    '请向项目所有者要一条新的链接。': 'Ask the project owner for a new link.', '请刷新页面重试。': 'Refresh the page and retry.',
    '离开': 'Leave', '客户端': 'Client', '分享者客户端版本': 'Host client version', '快捷入口': 'Quick actions',
    '排队中': 'Queued', '当前轮结束后按顺序执行': 'Runs in order after the current turn',
    '描述你想改什么，或用上面的快捷入口…': 'Describe the change, or use a quick action above…', '图片': 'Image',
    '停止': 'Stop', '房间连接后即可发送消息。': 'You can send messages once the room connects.',
    'AI 正在评估你的需求，确认后再执行。': 'The AI is checking your request before it runs.', '修改需求': 'Edit request',
    '确认执行': 'Confirm', '协作会话': 'Collaboration session', '进行中': 'Running', '失败': 'Failed', '完成': 'Done',
    '提交选择': 'Submit choice',
    '已加入队列，当前轮结束后按顺序执行。': 'Queued; it runs in order after the current turn.',
    '电脑还没有确认这条消息，再次点「发送」会沿用同一个请求编号重试。': 'The PC has not confirmed this message yet; press Send again to retry with the same request id.',
    '发送失败：': 'Send failed: ', '确认失败：': 'Confirm failed: ', '操作失败：': 'Action failed: ', '图片处理失败：': 'Image failed: ',
    '停止失败：': 'Stop failed: ', '已确认，AI 开始执行。': 'Confirmed; the AI is starting.', '已加入队列。': 'Queued.',
    '无法读取这张图片': 'Cannot read this image', '压不到 200 KB，换一张或裁小一点': 'Cannot get it under 200 KB; pick another or crop it',
    '这个操作可能不可恢复，继续吗？': 'This may not be undoable. Continue?', '（最多 ': ' (at most ', ' 字）': ' characters)',
    ' 张图片': ' images', '已离开': 'You left', '可以关闭这个页面了。': 'You can close this page now.', '移除': 'Remove',
    '聊天': 'Chat', '文件': 'Files', '变更': 'Changes', '终端': 'Terminal', '刷新': 'Refresh', '上一级': 'Up',
    '返回': 'Back', '项目根': 'Project root', '加载中…': 'Loading…', '打开房间文件…': 'Open room files…',
    '二进制文件，暂不支持预览': 'Binary file — no preview', '打开变更…': 'Open changes…', '分支': 'Branch',
    '分支未知': 'Branch unknown', '基线': 'Base', '没有未提交改动': 'No uncommitted changes',
    '正在连接终端…': 'Attaching terminal…', '发起者还没有打开终端': 'The owner has not opened a terminal',
    '打开终端': 'Open terminal', '读取失败：': 'Read failed: ',
    '（目录较大，只列出前 500 项）': '(large folder: the first 500 entries)',
    '跳到输入框': 'Skip to the message box', '跳到最新一条': 'Skip to the newest entry', '消息': 'Message',
    '代码块': 'Code block', '文件预览': 'File preview', '改动统计': 'Change summary', '终端画面': 'Terminal screen',
    '视图': 'Views', '：': ': ',
    // The room names a tool step with one of these fixed labels.
    '读取文件': 'Read a file', '搜索代码': 'Search the code', '运行命令': 'Run a command', '修改文件': 'Change files',
    '查询资料': 'Look things up', '展示文件': 'Show a file', '更新任务': 'Update the task list', '加载技能': 'Load a skill',
    '向你确认': 'Ask you to confirm', '调用工具': 'Call a tool'
  };
  var ERRORS_EN = {
    queue_full: 'The room queue is full; wait for the current turns to finish.',
    guest_queue_full: 'You already have the maximum number of prompts waiting.',
    rate_limited: 'Too many messages; wait a moment and retry.', tier_denied: 'This room is read-only.',
    role_denied: 'Your role does not allow this action.', prompt_unconfirmed: 'The PC has not confirmed the message yet; retry Send.',
    image_too_large: 'The image is too large.', unsupported_media: 'That image type is not supported.',
    link_gone: 'This collaboration link is closed.', full: 'The room is full.'
  };
  function errorText(e) { return zh ? e.message : (ERRORS_EN[e.code] || e.message); }
  function t(s) { return zh ? s : (EN[s] || s); }
  // A text whose English differs from the table's for the same Chinese (the terminal's
  // "read-only" mark beside the tier's "Read-only").
  function pair(chinese, english) { return zh ? chinese : english; }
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
    document.querySelectorAll('[data-i18n-label]').forEach(function (e) { e.setAttribute('aria-label', t(e.getAttribute('data-i18n-label'))); });
  }
  // A label that stays Chinese in the English page (the quick actions' names) is marked as Chinese,
  // so that a screen reader reads it in a Chinese voice.
  function markChinese(e) {
    if (!zh && /[\u3400-\u9fff]/.test(e.textContent)) e.lang = 'zh';
    return e;
  }
  // A block that may scroll sideways (code, a file, the changes, the terminal) takes the focus, so
  // that the keyboard can scroll it, and says what it holds.
  function scrollRegion(e, label) {
    e.tabIndex = 0;
    e.setAttribute('role', 'region');
    e.setAttribute('aria-label', label);
    return e;
  }
  function codeRegions(prose) {
    prose.querySelectorAll('pre').forEach(function (pre) {
      var lang = pre.getAttribute('data-language');
      scrollRegion(pre, t('代码块') + (lang ? ' ' + lang : ''));
    });
    return prose;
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
  // A table row's cells: one leading and one trailing bar dropped, then split on the bars.
  function cells(line) {
    var l = line.trim();
    if (l[0] === '|') l = l.slice(1);
    if (l[l.length - 1] === '|') l = l.slice(0, -1);
    return l.split('|').map(function (c) { return inline(c.trim()); });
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
      if (line.indexOf('|') >= 0 && i + 1 < lines.length && /^\|?:?-{3,}/.test(lines[i + 1].trim())) {
        flush();
        var head = cells(line), body = [];
        for (i += 2; i < lines.length && lines[i].indexOf('|') >= 0; i++) body.push(cells(lines[i]));
        out.push('<table><thead><tr>' + head.map(function (c) { return '<th>' + c + '</th>'; }).join('') + '</tr></thead><tbody>' +
          body.map(function (r) { return '<tr>' + r.map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>'; }).join('') +
          '</tbody></table>');
        continue;
      }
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
  var CONN_STATE = { '已连接': 'ok', '重连中': 'retry' };
  function conn(text) {
    $('conn-text').textContent = t(text);
    document.querySelector('.conn').dataset.state = CONN_STATE[text] || 'down';
  }
  // The one live region of the page: a row is said once it has settled (a finished reply, a
  // finished tool step, a notice, a question), never piece by piece while a reply streams in.
  var announced = '';
  function announce(text) {
    text = String(text || '').replace(/\s+/g, ' ').trim();
    if (!text || text === announced) return;  // a reply said as it stopped is not said again as it lands
    var box = $('announcer');
    box.textContent = '';
    box.appendChild(el('p', '', text));
    announced = text;
    setTimeout(function () { if (announced === text) announced = ''; }, 2000);
  }
  function spoken(item, node) {
    if (item.role === 'user') return '';
    if (item.kind === 'tool' && item.tool) return item.tool.state === 'running' ? '' : node.querySelector('.tool').getAttribute('aria-label');
    var body = node.querySelector('.prose');
    return (item.role === 'assistant' ? 'VEK: ' : '') + (body ? textOf(body) : '');
  }
  // The text as shown, with its blocks and list items apart (the text content runs them together).
  function textOf(e) { return e.isConnected ? e.innerText : e.textContent; }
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
      card.setAttribute('role', 'group');
      var label = item.tool.label ? t(item.tool.label) : item.tool.name;
      card.setAttribute('aria-label', label + t('：') + t(word));
      card.appendChild(el('span', 'name', label));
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
      r.appendChild(codeRegions(p));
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
    var fresh = !items.has(item.seq), before = items.get(item.seq);
    items.set(item.seq, item);
    var node = row(item);
    if (fresh && items.size === 1) renderAll();
    else {
      var old = inner.querySelector('[data-seq="' + item.seq + '"]');
      if (old) old.replaceWith(node); else inner.appendChild(node);
      var card = inner.querySelector('.state-card');
      if (card) card.remove();
      scroll();
    }
    var said = spoken(item, inner.querySelector('[data-seq="' + item.seq + '"]') || node);
    if (said && (fresh || spoken(before, row(before)) !== said)) announce(said);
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
    var prose = live.querySelector('.prose');
    prose.innerHTML = markdown(text);
    codeRegions(prose);
    scroll();
  }
  function status(isBusy, q) {
    // A reply that stopped streaming without a finished row of its own has settled too.
    var live = inner.querySelector('.live-assistant .prose');
    if (busy && !isBusy && live) announce('VEK: ' + textOf(live));
    busy = !!isBusy;
    queue = Array.isArray(q) ? q : [];
    $('queue').hidden = queue.length === 0;
    $('queue-count').textContent = String(queue.length);
    var list = $('queue-items');
    list.textContent = '';
    queue.forEach(function (x) {
      var li = el('li');
      li.appendChild(el('span', '', String(x.text || '').replace(/\s+/g, ' ').trim() || t('（图片/文件）')));
      if (x.images) li.appendChild(el('span', 'chip small', x.images + t(' 张图片')));
      (x.files || []).forEach(function (f) { li.appendChild(el('span', 'chip small', f)); });
      list.appendChild(li);
    });
    updateSend();
  }
  function question(f) {
    var card = el('div', 'question');
    card.dataset.question = f.id;
    card.appendChild(el('b', '', f.title));
    var chosen = [];
    (f.options || []).forEach(function (opt) {
      var b = el('button', 'option', opt);
      b.type = 'button';
      b.setAttribute('aria-pressed', 'false');
      b.addEventListener('click', function () {
        if (!f.multi) { choose(b, true); answer(f.id, [opt], card); return; }
        var at = chosen.indexOf(opt);
        if (at < 0) chosen.push(opt); else chosen.splice(at, 1);
        choose(b, at < 0);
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
    announce(f.title);
  }
  function choose(option, on) {
    option.classList.toggle('on', on);
    option.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  function answered(card) {
    card.classList.add('answered');
    card.querySelectorAll('button').forEach(function (b) { b.disabled = true; });
  }
  function answer(id, selected, card) {
    if (!socket || socket.readyState !== 1) return;
    socket.send(JSON.stringify({ type: 'answer', id: id, selected: selected }));
    answered(card);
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
      if (c) { answered(c); setTimeout(function () { c.remove(); }, 400); }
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
      unreachable = 0;
      conn('已连接');
      ping = setInterval(function () { if (socket.readyState === 1) socket.send('{"type":"ping"}'); }, 20000);
    };
    socket.onmessage = function (e) {
      var f;
      try { f = JSON.parse(e.data); } catch (_) { return; }
      frame(f);
    };
    socket.onclose = function (e) {
      clearInterval(ping);
      if (ended) return;
      // The room told us it ended: its server may be gone with it, so nothing is asked again.
      if (e && e.code === 1000 && e.reason === 'room ended') { end('协作已结束', '链接已关闭或你已被移出房间。'); return; }
      conn('重连中');
      bootstrap().then(function (r) {
        if (!r.ok) { end('协作已结束', '链接已关闭或你已被移出房间。'); return; }
        retry();
      }, unreached);
    };
  }
  function retry() { setTimeout(connect, delay); delay = Math.min(delay * 2, 10000); }
  // A room that cannot be reached a few times in a row (about half a minute) has gone: the page
  // says so instead of trying for ever.
  var unreachable = 0;
  function unreached() {
    if (++unreachable >= 5) { end('协作已结束', '无法再连接到房间，发起者可能已停止协作。'); return; }
    retry();
  }

  // ---- Composer ----
  var MAX_IMAGES = 4, MAX_IMAGE_BYTES = 204800, BOUNDS = [2048, 1600, 1280, 1024, 800, 640, 480], QUALITIES = [0.85, 0.7, 0.55, 0.4];
  var submitting = false, staged = [], lastDemand = '', retryOf = null, noticeSeq = 0;
  function newId() {
    if (window.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID().replace(/-/g, '');
    return 'r' + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
  }
  function post(path, payload, bare) {
    var init = { method: 'POST', credentials: 'same-origin', headers: { 'X-Collab': '1' } };
    if (!bare) { init.headers['Content-Type'] = 'application/json'; init.body = JSON.stringify(payload || {}); }
    return fetch('.' + path, init).then(reply);
  }
  function reply(r) {
    return r.text().then(function (body) {
      var j = {};
      try { j = body ? JSON.parse(body) : {}; } catch (_) { j = {}; }
      if (!r.ok) {
        var e = new Error(j.message || ('HTTP ' + r.status));
        e.code = j.code; e.traceId = j.traceId;
        throw e;
      }
      return j;
    });
  }
  function getJson(path) { return fetch('.' + path, { credentials: 'same-origin', headers: { Accept: 'application/json' } }).then(reply); }
  function notice(text) {
    noticeSeq += 1;
    upsert({ seq: 1e15 + noticeSeq, role: 'system', kind: 'notice', text: text });
  }
  function hasContent() { return !!$('composer').value.trim() || staged.length > 0; }
  function updateSend() {
    var send = $('send'), content = hasContent();
    if (submitting) { send.disabled = true; send.textContent = t('发送中…'); send.dataset.state = 'sending'; }
    else if (busy && content) { send.disabled = false; send.textContent = t('排队'); send.dataset.state = 'queue'; }
    else if (busy) { send.disabled = true; send.textContent = t('工作中…'); send.dataset.state = 'working'; }
    else { send.disabled = !content; send.textContent = t('发送'); send.dataset.state = 'send'; }
    $('cancel').hidden = !busy;
  }
  function renderStaged() {
    var box = $('staged');
    box.textContent = '';
    box.hidden = staged.length === 0;
    staged.forEach(function (img, i) {
      var chip = el('span', 'chip staged-image');
      var pic = el('img');
      pic.src = img.url;
      pic.alt = img.name;
      chip.appendChild(pic);
      chip.appendChild(el('span', '', Math.round(img.size / 1024) + ' KB'));
      var x = el('button', 'remove', '×');
      x.type = 'button';
      x.title = t('移除');
      x.setAttribute('aria-label', t('移除') + ' ' + img.name);
      x.addEventListener('click', function () { URL.revokeObjectURL(img.url); staged.splice(i, 1); renderStaged(); });
      chip.appendChild(x);
      box.appendChild(chip);
    });
    updateSend();
  }
  function sendPrompt() {
    if (submitting) return;
    var box = $('composer'), text = box.value.trim();
    if (!text && !staged.length) return;
    var wasBusy = busy, id = retryOf && retryOf.text === text ? retryOf.id : newId();
    submitting = true;
    $('precheck').hidden = true;
    lastDemand = text;
    updateSend();
    var images = staged.map(function (s) { return { mediaType: s.mediaType, dataBase64: s.data }; });
    post('/api/prompt', { text: text, requestId: id, images: images }).then(function (r) {
      retryOf = null;
      box.value = '';
      staged.forEach(function (s) { URL.revokeObjectURL(s.url); });
      staged = [];
      renderStaged();
      if (r.precheck === 'review') $('precheck').hidden = false;
      else if (wasBusy) notice(t('已加入队列，当前轮结束后按顺序执行。'));
      else busy = true;
    }, function (e) {
      retryOf = { text: text, id: id };
      if (e.code === 'prompt_unconfirmed') notice(t('电脑还没有确认这条消息，再次点「发送」会沿用同一个请求编号重试。'));
      else notice(t('发送失败：') + errorText(e));
    }).then(function () { submitting = false; updateSend(); });
  }

  // ---- Images: scaled down and encoded as JPEG on a white ground until one fits ----
  function loadImage(file) {
    return new Promise(function (resolve, reject) {
      var url = URL.createObjectURL(file), img = new Image();
      img.onload = function () { resolve({ img: img, url: url }); };
      img.onerror = function () { URL.revokeObjectURL(url); reject(new Error(t('无法读取这张图片'))); };
      img.src = url;
    });
  }
  function toBlob(canvas, quality) {
    return new Promise(function (resolve) { canvas.toBlob(resolve, 'image/jpeg', quality); });
  }
  function compress(img) {
    var w = img.naturalWidth, h = img.naturalHeight, bounds = BOUNDS.slice(), qualities;
    function nextBound() {
      if (!bounds.length) return Promise.reject(new Error(t('压不到 200 KB，换一张或裁小一点')));
      var bound = bounds.shift(), scale = Math.min(1, bound / Math.max(w, h));
      var canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(w * scale));
      canvas.height = Math.max(1, Math.round(h * scale));
      var g = canvas.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(img, 0, 0, canvas.width, canvas.height);
      qualities = QUALITIES.slice();
      return nextQuality(canvas);
    }
    function nextQuality(canvas) {
      if (!qualities.length) return nextBound();
      return toBlob(canvas, qualities.shift()).then(function (blob) {
        if (blob && blob.size <= MAX_IMAGE_BYTES) return blob;
        return nextQuality(canvas);
      });
    }
    return nextBound();
  }
  function base64Of(blob) {
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(String(r.result).replace(/^data:[^,]*,/, '')); };
      r.onerror = function () { reject(new Error(t('无法读取这张图片'))); };
      r.readAsDataURL(blob);
    });
  }
  function stageFiles(files) {
    var take = Array.prototype.slice.call(files, 0, Math.max(0, MAX_IMAGES - staged.length));
    return take.reduce(function (chain, file) {
      return chain.then(function () {
        return loadImage(file).then(function (l) {
          URL.revokeObjectURL(l.url);
          return compress(l.img);
        }).then(function (blob) {
          return base64Of(blob).then(function (data) {
            staged.push({ name: file.name, url: URL.createObjectURL(blob), size: blob.size, mediaType: 'image/jpeg', data: data });
            renderStaged();
          });
        }).catch(function (e) { notice(t('图片处理失败：') + (e && e.message || String(e))); });
      });
    }, Promise.resolve());
  }

  // ---- Quick actions ----
  function runAction(a) {
    var params = {};
    var list = a.params || [];
    for (var i = 0; i < list.length; i++) {
      var p = list[i], v = window.prompt(p.label + t('（最多 ') + p.maxChars + t(' 字）'), '');
      if (v === null) return;
      params[p.key] = v;
    }
    if (a.risk === 'danger' && !window.confirm(t('这个操作可能不可恢复，继续吗？'))) return;
    post('/api/action', { id: a.id, params: params, confirm: a.risk === 'danger', requestId: newId() })
      .catch(function (e) { notice(t('操作失败：') + errorText(e)); });
  }

  // ---- The room's files, changes and terminal, read-only ----
  // Each tab shows exactly one thing: its loading line, the last answer, or the hint for none yet.
  // A failed request keeps what the tab showed and says why under it.
  var view = 'chat';
  var files = { loading: false, listing: null, preview: null, error: '', asked: 0 };
  var diff = { loading: false, reply: null, error: '', asked: 0 };
  var term = { loading: false, reply: undefined, error: '', asked: 0 };  // null: answered, no terminal open
  function panel() { return $('view-body'); }
  // The parent of a path: the text before its last "/", the project root for a path without one.
  function parentOf(path) { var at = path.lastIndexOf('/'); return at < 0 ? '' : path.slice(0, at); }
  var ICONS = {
    folder: 'M3 6h7l2 2h9v11H3z', file: 'M6 3h8l4 4v14H6zm8 0v4h4', back: 'M15 5l-7 7 7 7',
    refresh: 'M19 12a7 7 0 1 1-2.05-4.95M19 4v4h-4'
  };
  function icon(kind, label) {
    var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('class', 'chip-icon ' + kind);
    if (label) { svg.setAttribute('role', 'img'); svg.setAttribute('aria-label', label); } else svg.setAttribute('aria-hidden', 'true');
    var p = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    p.setAttribute('d', ICONS[kind]);
    svg.appendChild(p);
    return svg;
  }
  // An action chip: an icon and a label. key names it, so that the focus finds it again once the
  // tab is drawn anew.
  function chip(kind, label, key, onClick, iconLabel) {
    var b = el('button', 'view-chip');
    b.type = 'button';
    b.dataset.key = key;
    b.appendChild(icon(kind, iconLabel));
    b.appendChild(el('span', 'label', label));
    b.addEventListener('click', onClick);
    return b;
  }
  function headRow(text, cls, action) {
    var head = el('div', 'view-head');
    head.appendChild(el('span', cls, text));
    head.appendChild(el('span', 'fill'));
    if (action) head.appendChild(action);
    return head;
  }
  function textBox(cls, text, label) { return scrollRegion(el('pre', 'text-box ' + cls, text), label); }
  function note(text, cls) { return el('div', cls || 'view-note', text); }
  // Draws the selected tab again. focus: the key of the element to put the focus on (a folder
  // opened, Up or Back pressed); without one, an element that had the focus keeps it.
  function drawView(focus) {
    if (view === 'chat') return;
    var body = panel(), had = document.activeElement;
    var keep = focus || (had && body.contains(had) && had.dataset ? had.dataset.key : null);
    body.textContent = '';
    var state = view === 'files' ? files : (view === 'diff' ? diff : term);
    if (view === 'files') drawFiles(body);
    else if (view === 'diff') drawDiff(body);
    else drawTerminal(body);
    if (state.error) body.appendChild(note(t('读取失败：') + state.error, 'view-error'));
    if (!keep) return;
    var target = keep === true ? body.querySelector('.file-list button') : body.querySelector('[data-key="' + CSS.escape(keep) + '"]');
    if (target) target.focus();
  }
  function drawFiles(body) {
    if (files.loading) { body.appendChild(note(t('加载中…'))); return; }
    var col = el('div', 'view-column');
    if (files.preview) {
      var f = files.preview, back = parentOf(f.path || '');
      col.appendChild(headRow(f.path || '', 'view-path', chip('back', t('返回'), 'back', function () { openFolder(back, 'entry:' + f.path); })));
      var pre = textBox('file-preview', f.binary ? t('二进制文件，暂不支持预览') : (f.text || ''), t('文件预览') + ' ' + (f.path || ''));
      pre.id = 'file-preview';
      col.appendChild(pre);
    } else if (files.listing) {
      var listing = files.listing, path = listing.path || '';
      col.classList.add('listing');
      col.appendChild(headRow(path || t('项目根'), 'view-path', path ? chip('back', t('上一级'), 'up', function () { openFolder(parentOf(path), 'entry:' + path); }) : null));
      var ul = el('ul', 'file-list');
      (listing.entries || []).forEach(function (e) {
        var dir = e.type === 'directory', full = path ? path + '/' + e.name : e.name;
        var li = el('li', dir ? 'dir' : 'file');
        li.appendChild(chip(dir ? 'folder' : 'file', e.name, 'entry:' + full,
          function () { if (dir) openFolder(full, true); else openFile(full); }, dir ? pair('文件夹', 'folder') : pair('文件', 'file')));
        ul.appendChild(li);
      });
      col.appendChild(ul);
      if (listing.truncated) col.appendChild(note(t('（目录较大，只列出前 500 项）')));
    } else {
      body.appendChild(note(t('打开房间文件…')));
      return;
    }
    body.appendChild(col);
  }
  function drawDiff(body) {
    if (diff.loading) { body.appendChild(note(t('加载中…'))); return; }
    var d = diff.reply;
    if (!d) { body.appendChild(note(t('打开变更…'))); return; }
    var col = el('div', 'view-column');
    col.appendChild(el('div', 'branch-line', d.branch ? t('分支') + ': ' + d.branch : t('分支未知')));
    if (d.base !== null && d.base !== undefined) col.appendChild(el('div', 'base-line', t('基线') + ': ' + d.base));
    var stat = String(d.stat || '');
    col.appendChild(textBox('diff-stat', stat.trim() ? stat : t('没有未提交改动'), t('改动统计')));
    (d.files || []).forEach(function (name) { col.appendChild(el('div', 'diff-file', name)); });
    body.appendChild(col);
  }
  function drawTerminal(body) {
    if (term.loading) { body.appendChild(note(t('正在连接终端…'))); return; }
    var s = term.reply;
    if (!s) {
      var none = el('div', 'view-head');
      none.appendChild(el('span', 'view-note', t('发起者还没有打开终端')));
      none.appendChild(el('span', 'fill'));
      var open = el('button', 'primary', t('打开终端'));
      open.type = 'button';
      open.dataset.key = 'open';
      open.addEventListener('click', function () {
        post('/api/terminal/open', {}).then(function () { loadTerminal(true); }, function (e) { term.error = errorText(e); drawView(); });
      });
      none.appendChild(open);
      body.appendChild(none);
      return;
    }
    var col = el('div', 'view-column');
    var line = (s.status || '') + ' · ' + (s.cols || 0) + '×' + (s.rows || 0) + ' · ' + pair('只读', 'read-only');
    col.appendChild(headRow(line, 'view-status', chip('refresh', t('刷新'), 'refresh', function () { loadTerminal(true); })));
    col.appendChild(textBox('terminal-screen', (s.lines || []).join('\n'), t('终端画面')));
    body.appendChild(col);
  }
  // One request of a tab: only the answer to the latest one asked for is taken (a listing
  // answered late must not put the folder left back over the one opened after it). loud: the tab
  // shows its loading line meanwhile; a quiet request (the tab chosen again) keeps what it shows.
  function load(state, kind, path, loud, take, focus) {
    var asked = ++state.asked;
    if (loud) state.loading = true;
    state.error = '';
    if (loud && view === kind) drawView();
    getJson(path).then(function (r) {
      if (asked !== state.asked) return;
      state.loading = false;
      take(r);
      if (view === kind) { drawView(focus); if (loud) $('view').scrollTop = 0; }
    }, function (e) {
      if (asked !== state.asked) return;
      state.loading = false;
      state.error = errorText(e);
      if (view === kind) drawView();
    });
  }
  function openFolder(path, focus, quiet) {
    load(files, 'files', '/api/files?path=' + encodeURIComponent(path), !quiet, function (r) { files.listing = r.listing || {}; files.preview = null; }, focus);
  }
  function openFile(path, quiet) {
    load(files, 'files', '/api/file?path=' + encodeURIComponent(path), !quiet, function (r) { files.preview = r.file || { path: path }; }, quiet ? null : 'back');
  }
  function loadDiff(loud) { load(diff, 'diff', '/api/diff', loud, function (r) { diff.reply = r.diff || {}; }); }
  function loadTerminal(loud) { load(term, 'terminal', '/api/terminal', loud, function (r) { term.reply = r.terminal || null; }); }
  function showView(name) {
    view = name;
    document.querySelectorAll('#tabs button').forEach(function (b) {
      var on = b.dataset.view === name;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', on ? 'true' : 'false');
      b.tabIndex = on ? 0 : -1;
      if (on && !b.hidden && name !== 'chat') $('view').setAttribute('aria-labelledby', b.id);
    });
    var chat = name === 'chat';
    document.querySelector('.timeline').hidden = !chat;
    $('view').hidden = chat;
    if (chat) return;
    // The first visit asks for the tab's content; a later one shows what it has and refreshes it.
    if (name === 'files') {
      var first = !files.listing && !files.preview;
      if (first) { if (!files.loading) openFolder(''); }
      else if (files.preview) openFile(files.preview.path || '', true);
      else openFolder(files.listing.path || '', null, true);
    } else if (name === 'diff') { if (!diff.loading) loadDiff(!diff.reply); }
    else if (!term.loading) loadTerminal(term.reply === undefined);
    drawView();
  }
  function setUpViews(caps) {
    // The changes come with the files: a room that shows one shows the other.
    var any = caps.files || caps.terminal;
    $('tabs').hidden = !any;
    if (!any) return;
    $('tab-files').hidden = !caps.files;
    $('tab-diff').hidden = !caps.files;
    $('tab-terminal').hidden = !caps.terminal;
    $('tabs').setAttribute('aria-label', t('视图'));
    var tabs = Array.prototype.slice.call(document.querySelectorAll('#tabs button'));
    tabs.forEach(function (b) {
      b.addEventListener('click', function () { showView(b.dataset.view); });
      // One Tab stop for the tab bar; the arrow keys, Home and End move between the tabs.
      b.addEventListener('keydown', function (e) {
        var shown = tabs.filter(function (x) { return !x.hidden; }), at = shown.indexOf(b), to = null;
        if (e.key === 'ArrowRight') to = shown[(at + 1) % shown.length];
        else if (e.key === 'ArrowLeft') to = shown[(at + shown.length - 1) % shown.length];
        else if (e.key === 'Home') to = shown[0];
        else if (e.key === 'End') to = shown[shown.length - 1];
        if (!to) return;
        e.preventDefault();
        showView(to.dataset.view);
        to.focus();
      });
    });
  }
  // The skip links: to the message box, and to the newest entry of the chat.
  function skipTo(e, target) {
    e.preventDefault();
    if (target === 'newest') {
      if ($('timeline').hidden) showView('chat');
      var rows = inner.querySelectorAll('.row, .question, .state-card');
      var last = rows[rows.length - 1];
      if (!last) return;
      last.tabIndex = -1;
      last.scrollIntoView({ block: 'nearest' });
      last.focus();
    } else if (!$('composer').disabled) $('composer').focus();
  }
  $('skip-composer').addEventListener('click', function (e) { skipTo(e, 'composer'); });
  $('skip-newest').addEventListener('click', function (e) { skipTo(e, 'newest'); });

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
    markChinese($('project-title'));
    // The branch in a span of its own, so that a narrow screen wraps it rather than cutting it off.
    var owner = $('owner-line');
    owner.textContent = '';
    owner.appendChild(el('span', 'who', (me.name || '') + ' · ' + t(role === 'editor' ? '编辑者' : '查看者') + ' · ' + t(read ? '只读' : '读写')));
    if (space.branch && space.branch.branch) {
      var branch = el('span', 'branch');
      branch.appendChild(el('span', 'sep', ' · '));
      branch.appendChild(document.createTextNode(space.branch.branch));
      owner.appendChild(branch);
    }
    document.title = t('协作') + ' · ' + (space.title || '');
    var bar = $('actions');
    (b.actions || []).forEach(function (a) {
      var chip = el('button', 'chip' + (a.risk === 'danger' ? ' danger' : (a.risk === 'caution' ? ' caution' : '')), a.label);
      chip.type = 'button';
      chip.dataset.action = a.id;
      markChinese(chip);
      chip.addEventListener('click', function () { runAction(a); });
      bar.appendChild(chip);
    });
    var policy = b.policy || {};
    if (policy.maxImages) MAX_IMAGES = Math.min(MAX_IMAGES, policy.maxImages);
    setUpViews(space.capabilities || {});
    $('composer').disabled = false;
    $('pick-image').disabled = false;
    $('send').disabled = false;
    $('composer').focus();
    $('hint-text').textContent = t(read ? '只读档：可以提问和查看，AI 不会修改项目文件。' : '读写档：可修改项目文件，项目目录以外的写入会被拒绝。');
    renderAll();
    updateSend();
    connect();
  }, function () { conn('连接失败'); stateCard('连接失败', '请刷新页面重试。'); });
  $('send').addEventListener('click', sendPrompt);
  $('composer').addEventListener('keydown', function (e) { if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); sendPrompt(); } });
  $('composer').addEventListener('input', updateSend);
  $('pick-image').addEventListener('click', function () { $('image-input').click(); });
  $('image-input').addEventListener('change', function () {
    var input = this;
    stageFiles(input.files).then(function () { input.value = ''; });
  });
  $('cancel').addEventListener('click', function () { post('/api/cancel', {}).catch(function (e) { notice(t('停止失败：') + errorText(e)); }); });
  $('precheck-confirm').addEventListener('click', function () {
    var b = this;
    b.disabled = true;
    post('/api/confirm', {}).then(function () { $('precheck').hidden = true; notice(t('已确认，AI 开始执行。')); },
      function (e) { notice(t('确认失败：') + errorText(e)); }).then(function () { b.disabled = false; });
  });
  $('precheck-edit').addEventListener('click', function () {
    post('/api/discard', null, true).catch(function () {});
    $('precheck').hidden = true;
    $('composer').value = lastDemand;
    $('composer').focus();
    updateSend();
  });
  $('leave').addEventListener('click', function () {
    ended = true;
    post('/api/leave', null, true).catch(function () {}).then(function () {
      if (socket) socket.close();
      document.body.className = '';
      document.body.textContent = '';
      var wrap = el('div', 'entry'), card = el('div', 'card');
      card.appendChild(el('h1', '', t('已离开')));
      card.appendChild(el('p', 'lead', t('可以关闭这个页面了。')));
      wrap.appendChild(card);
      document.body.appendChild(wrap);
    });
  });
})();
