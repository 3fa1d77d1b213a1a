// The passcode page: one unlock request, then the room page in place of this one.
(function () {
  'use strict';
  // The page is Chinese as the owner's program wrote it; only what went wrong with the guest's own
  // attempt is told in the browser's language.
  var zh = /^zh/i.test(navigator.language || '');
  var ERRORS = {
    passcode_invalid: ['口令不对，请再试一次。', 'Wrong passcode; try again.'],
    locked: ['尝试次数太多，请稍等 30 秒再试。', 'Too many attempts; wait 30 seconds and retry.'],
    link_closed: ['这条协作链接已经关闭，请向项目所有者要一条新的。', 'This link is closed; ask the project owner for a new one.'],
    capacity_full: ['房间人数已满，请让所有者调整人数或稍后再试。', 'The room is full; ask the owner or retry later.'],
    name: ['请填写 1–32 个字符的称呼。', 'Enter a name of 1–32 characters.'],
    unauthorized: ['页面已过期，请重新打开邀请链接。', 'This page has expired; open the invitation link again.'],
    csrf: ['页面校验失败，请刷新后重试。', 'The page check failed; refresh and retry.'],
    bad_request: ['请求格式不对，请刷新后重试。', 'The request was malformed; refresh and retry.']
  };
  var readNote = '只读档：你可以提问和查看，AI 不会修改项目文件。';
  var writeNote = '读写档：AI 可以修改项目内的文件并执行命令，项目目录以外的写入会被拒绝。';
  var form = document.getElementById('unlock');
  var error = document.getElementById('error');
  var join = document.getElementById('join');
  var passcode = document.getElementById('passcode');
  var name = document.getElementById('name');
  var read = document.body.getAttribute('data-tier') === 'read';
  if (read) document.getElementById('tier-badge').classList.add('read');
  document.getElementById('tier-note').textContent = read ? readNote : writeNote;
  passcode.focus();
  function show(text) { error.textContent = text; error.hidden = false; }
  // A busy room checks one passcode at a time and says when this one's turn comes: the page asks
  // again then by itself, so the guest never has to press again for a wait of a few seconds.
  function turnWait(body) {
    var m = body && body.code === 'passcode_invalid' && /retry in (\d+) ms/.exec(body.message || '');
    var ms = m ? Number(m[1]) : 0;
    return ms > 0 && ms <= 5000 ? ms : 0;
  }
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    error.hidden = true;
    join.disabled = true;
    send();
  });
  function send() {
    fetch('./api/unlock', {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Collab': '1' },
      body: JSON.stringify({ passcode: passcode.value.trim(), name: name.value.trim() })
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (body) {
        if (r.ok) { location.replace('./'); return; }
        var wait = turnWait(body);
        if (wait) { setTimeout(send, wait); return true; }
        var known = ERRORS[body && body.code];
        show(known ? known[zh ? 0 : 1] : (body && body.message) || (zh ? '进入失败，请重试。' : 'Could not join; retry.'));
      });
    }, function () {
      show(zh ? '网络连接中断，请确认和电脑在同一个网络。' : 'The network dropped; make sure you are on the same network as the computer.');
    }).then(function (waiting) { if (!waiting) join.disabled = false; });
  }
})();
