// The guest client's pure parts: invite links and texts, the room addresses, the records and the
// error reply as a room sends them, the cookie jar, and the room socket's frames read into the
// timeline.
#include <cctype>

#include <gtest/gtest.h>

#include "collab/guest_client/guest_client.hpp"
#include "collab/guest_client/guest_client_events.hpp"
#include "collab/guest_client/guest_client_room.hpp"
#include "collab/guest_client/invite.hpp"
#include "collab/guest_server/guest_events.hpp"
#include "collab/owner/room_access.hpp"

using namespace veknative::collab;

namespace {

std::string pct(std::string_view s) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

TEST(InviteLink, Table) {
  const std::string room = "https://host/c/abc/?t=tok";
  struct Case {
    std::string text;
    std::optional<std::string> base, slug, token;
  } cases[] = {
      {"  https://host:8080/c/abc123/?t=tk1  ", "https://host:8080/c/abc123/", "abc123", "tk1"},
      {"https://host/prefix/c/abc?t=x#frag", "https://host/prefix/c/abc/", "abc", "x"},
      {"https://host/c/abc/c?t=x", "https://host/c/abc/", "abc", "x"},
      {"https://host/c/one/files/c/two/?t=x", "https://host/c/one/files/c/two/", "two", "x"},
      {"HTTPS://HOST:443/c/abc/?t=x", "https://host/c/abc/", "abc", "x"},
      {"http://127.0.0.1:17882/c/abc/?t=a+b%21&t=second", "http://127.0.0.1:17882/c/abc/", "abc", "a b!"},
      {"https://host/c//x?t=x", {}, {}, {}},
      {"https://host/c/abc/", {}, {}, {}},
      {"https://host/c/abc/?t=%20", {}, {}, {}},
      {"https://host/c/abc/?t=", {}, {}, {}},
      {"ftp://host/c/abc/?t=x", {}, {}, {}},
      {"https://host/x/abc/?t=x", {}, {}, {}},
      {"", {}, {}, {}},
      {"not a link", {}, {}, {}},
      // Program links.
      {"veknative://collab?u=" + pct(room), "https://host/c/abc/", "abc", "tok"},
      {"VEKNATIVE://collab?u=" + pct(room), "https://host/c/abc/", "abc", "tok"},
      {"veknative://COLLAB?u=" + pct(room), {}, {}, {}},
      {"veknative://collab", {}, {}, {}},
      {"veknative://other?u=" + pct(room), {}, {}, {}},
      // Redirect pages.
      {"https://relay/j?u=" + pct(room), "https://host/c/abc/", "abc", "tok"},
      {"https://relay/x/j#u=" + pct(room), "https://host/c/abc/", "abc", "tok"},
      {"https://relay/j?u=%20#u=" + pct(room), "https://host/c/abc/", "abc", "tok"},
      {"https://host/c/abc/j?t=x", {}, {}, {}},
      // Three wrappers parse, four do not.
      {"veknative://collab?u=" + pct("https://r/j?u=" + pct("https://r/j#u=" + pct(room))), "https://host/c/abc/", "abc",
       "tok"},
      {"veknative://collab?u=" + pct("https://r/j?u=" + pct("https://r/j#u=" + pct("https://r/j?u=" + pct(room)))), {},
       {}, {}},
      // A relay's path prefix stays part of the room base; an invisible space pasted in is no URL.
      {"https://relay.example/t/abc123/c/room/?t=x", "https://relay.example/t/abc123/c/room/", "room", "x"},
  };
  for (const auto& c : cases) {
    auto link = parse_invite_link(c.text);
    ASSERT_EQ(link.has_value(), c.base.has_value()) << c.text;
    if (!link) continue;
    EXPECT_EQ(link->room_base, *c.base) << c.text;
    EXPECT_EQ(link->slug, *c.slug) << c.text;
    EXPECT_EQ(link->token, *c.token) << c.text;
  }
  // The fragment stays only in the link; the innermost link is the one kept.
  EXPECT_EQ(parse_invite_link("https://host/prefix/c/abc?t=x#frag")->link, "https://host/prefix/c/abc?t=x#frag");
  EXPECT_EQ(parse_invite_link("https://relay/j?u=" + pct(room))->link, room);
}

TEST(InviteLink, AddressesOfTheRoom) {
  struct Case {
    std::string base, socket, api, host;
  } cases[] = {
      {"https://host:8443/c/abc/", "wss://host:8443/c/abc/ws", "https://host:8443/c/abc/api/bootstrap", "host:8443"},
      {"http://127.0.0.1:17882/c/abc/", "ws://127.0.0.1:17882/c/abc/ws", "http://127.0.0.1:17882/c/abc/api/bootstrap",
       "127.0.0.1:17882"},
      {"https://relay.example/t/p1/c/abc/", "wss://relay.example/t/p1/c/abc/ws",
       "https://relay.example/t/p1/c/abc/api/bootstrap", "relay.example"},
      {"https://host:443/c/abc/?q=1#f", "wss://host:443/c/abc/ws", "https://host:443/c/abc/api/bootstrap", "host"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(room_socket_url(c.base), c.socket) << c.base;
    EXPECT_EQ(guest_api_url(c.base, "api/bootstrap"), c.api) << c.base;
    EXPECT_EQ(room_base_url(c.base), c.host) << c.base;
  }
  EXPECT_EQ(query_value("https://h/?u=1&t=a%2Bb+c&t=2", "t"), "a+b c");
  EXPECT_EQ(query_value("https://h/?t", "t"), "");
  EXPECT_FALSE(query_value("https://h/", "t"));

  auto saved = saved_room_link("https://host/c/abc", "abc");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->room_base, "https://host/c/abc/");
  EXPECT_EQ(saved->token, "");
  EXPECT_FALSE(saved_room_link("not a url", "abc"));
}

TEST(InviteText, SplitsLinkAndPasscode) {
  const std::string link = "http://127.0.0.1:17882/c/abc/?t=tok";
  struct Case {
    std::string text, link, passcode;
  } cases[] = {
      {"协作邀请：" + link + "\n口令：K7M2QX9P", link, "K7M2QX9P"},
      {"Invite: " + link + "  passcode: K7M2QX9P", link, "K7M2QX9P"},
      // The keyword, a space and the passcode.
      {link + " 口令 K7M2QX9P", link, "K7M2QX9P"},
      {"邀请码 k7m2qx9p " + link, link, "K7M2QX9P"},
      // Full-width forms, the ideographic space and zero-width characters, also inside the link.
      {"协作邀请：" + link + "\u3000口令：\uFF2B\uFF17M2\u200BQX9P\uFEFF", link, "K7M2QX9P"},
      {"\uFEFFhttp://127.0.0.1:17882/c/a\u200Bbc/?t=tok \uFF08口令\uFF1DK7M2QX9P\uFF09", link, "K7M2QX9P"},
      // A full-width colon, lower case and a hyphen in the middle.
      {"口令：k7m2-qx9p", "", "K7M2QX9P"},
      {"验证码: K7 M2_QX:9P\r\nthanks", "", "K7M2QX9P"},
      // A link in upper case that ends a sentence keeps its case and loses the period; one followed
      // by a Chinese character ends before it; closing marks are no part of it.
      {"Join at HTTP://127.0.0.1:17882/c/abc/?t=Tok. pass: AB12CD", "HTTP://127.0.0.1:17882/c/abc/?t=Tok", "AB12CD"},
      {link + "口令：K7M2QX9P", link, "K7M2QX9P"},
      {"(see " + link + "), ok", link, ""},
      {"see " + link + ".", link, ""},
      // A keyword inside the link is the link's, not a passcode's.
      {"https://h/c/abc/?t=x&passcode=ZZZZ9999 口令：K7M2QX9P", "https://h/c/abc/?t=x&passcode=ZZZZ9999", "K7M2QX9P"},
      // Three characters after a keyword are no passcode: the next keyword, else the words, decide.
      {"口令：ABC\n密码：WXYZ", "", "WXYZ"},
      {"口令：AB1。Use K7M2QX9P", "", "K7M2QX9P"},
      {"veknative://collab?u=x 密码=abc", "veknative://collab?u=x", ""},
      {"passcode: ABCDEFGHIJKLMNOPQ1", "", ""},
      {"口令: 1234", "", "1234"},
      // The words that join a keyword to its passcode in a sentence are no part of it.
      {link + "\nThe passcode is d3bp-2lrz", link, "D3BP2LRZ"},
      {"Passcode is: d3bp-2lrz " + link, link, "D3BP2LRZ"},
      {"口令是 D3BP-2LRZ", "", "D3BP2LRZ"},
      {"口令为：d3bp2lrz", "", "D3BP2LRZ"},
      {"passcode: IS3X-9Q2A", "", "IS3X9Q2A"},
      // A dot between the groups joins them, after a keyword as without one; the sentence's own
      // full stop, Western or Chinese, is no part of the passcode.
      {link + " passcode: xvew.2p9y", link, "XVEW2P9Y"},
      {link + " 口令是 xvew.2p9y 。", link, "XVEW2P9Y"},
      {link + " 口令是 xvew.2p9y。", link, "XVEW2P9Y"},
      {"the code is: xvew.2p9y", "", "XVEW2P9Y"},
      {"The passcode is xvew.2p9y. See you at ten", "", "XVEW2P9Y"},
      {"passcode: xvew-2p9y.", "", "XVEW2P9Y"},
      // The words after a whole passcode go on with the sentence.
      {"passcode: abcd1234 see you", "", "ABCD1234"},
      {"口令 K7M2QX9P see you", "", "K7M2QX9P"},
      {"passcode: K7 M2 QX 9P see you", "", "K7M2QX9P"},
      {"passcode: knz6 re49 at ten", "", "KNZ6RE49"},
      // Without a keyword: the word with a digit whose length is nearest 8, the earlier on a tie; a
      // word without a digit never.
      {"codes a1b2 a1b2c3d4e5 x9y8z7w6 q1w2e3r4", "", "X9Y8Z7W6"},
      {link + " hello WORLDWIDE", link, ""},
      // A code read out in two groups of four, with a space, a hyphen or a dot between, is one code;
      // of a run of such groups the pair with the more digits is it.
      {"the code is: knz6 re49", "", "KNZ6RE49"},
      {link + "\ncode knz6-re49, thanks", link, "KNZ6RE49"},
      {"knz6.re49", "", "KNZ6RE49"},
      {"your code knz6 re49 soon", "", "KNZ6RE49"},
      {"code KNZW RE49", "", "KNZWRE49"},
      // Two spaces, or a group of another length, join nothing.
      {"knz6  re49", "", "KNZ6"},
      {"knz6 re491", "", "RE491"},
      {"nothing here", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto got = parse_invite_text(c.text);
    EXPECT_EQ(got.link, c.link) << c.text;
    EXPECT_EQ(got.passcode, c.passcode) << c.text;
  }
  // An invite of 100 KB reads as any other.
  const std::string big = std::string(100 * 1024, 'x') + " " + link + " 口令：K7M2QX9P";
  EXPECT_EQ(parse_invite_text(big), (InviteParts{link, "K7M2QX9P"}));
  EXPECT_EQ(parse_invite_text(std::string(100 * 1024, '\xff')), InviteParts{});

  // The fallback's weighing.
  auto best = pick_passcode_candidate("abcd", std::nullopt);
  EXPECT_FALSE(best);
  best = pick_passcode_candidate("a1b", best);
  EXPECT_FALSE(best);
  best = pick_passcode_candidate("a1b2c3", best);
  EXPECT_EQ(best, (PasscodeCandidate{2, "A1B2C3"}));
  best = pick_passcode_candidate("z9y8x7w6v5", best);
  EXPECT_EQ(best, (PasscodeCandidate{2, "A1B2C3"}));
  best = pick_passcode_candidate("k7m2qx9p", best);
  EXPECT_EQ(best, (PasscodeCandidate{0, "K7M2QX9P"}));

  EXPECT_TRUE(is_collab_invite(InviteParts{link, ""}));
  EXPECT_FALSE(is_collab_invite(InviteParts{"ftp://h/c/abc/?t=x", ""}));
  EXPECT_EQ(invite_room_base(InviteParts{link, ""}), "127.0.0.1:17882");
  EXPECT_FALSE(invite_room_base(InviteParts{"https://host/c/abc/", ""}));
  // The passcode shown back: two characters, then a bullet for each further character.
  struct Mask {
    std::string passcode, shown;
  } masks[] = {{"K7M2", "K7\u2022\u2022"}, {"K7", "K7"}, {"K", "K"}, {"", ""}, {"口令码五", "口令\u2022\u2022"}, {"é\U0001F600x", "é\U0001F600\u2022"}};
  for (const auto& m : masks) EXPECT_EQ(masked_passcode(m.passcode), m.shown) << m.passcode;
}

TEST(GuestRecords, BootstrapReadingRules) {
  auto empty = read_guest_bootstrap("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, GuestBootstrap{});

  auto full = read_guest_bootstrap(
      R"({"ok":true,"space":{"id":"r","title":"T","tier":"write","room":"s1","branch":{"isolation":"worktree","branch":"b","mergeState":null},)"
      R"("capabilities":{"files":true,"diff":false,"terminal":true}},"policy":[true,true,4,1024],"me":{"name":"Ann","tier":"write","role":"editor"}})"
      "\n");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->space.room, "s1");
  EXPECT_EQ(full->space.branch.branch, "b");
  EXPECT_FALSE(full->space.branch.merge_state);
  EXPECT_TRUE(full->space.capabilities.terminal);
  EXPECT_EQ(full->policy.max_images, 4u);
  EXPECT_EQ(full->me.role, "editor");

  EXPECT_FALSE(read_guest_bootstrap(R"({"space":{"room":null}})")->space.room);
  for (const char* bad : {R"({"space":{"room":5}})", R"({} {})", R"({"policy":{"maxImages":4.0}})",
                          R"({"policy":{"maxImages":-1}})", R"({"me":{"name":null}})", R"({"policy":[1,2,3,4,5]})",
                          R"({"me":{"name":"a","name":"b"}})", R"({"space":{"capabilities":{"files":"yes"}}})", "[", ""}) {
    EXPECT_FALSE(read_guest_bootstrap(bad)) << bad;
  }
}

TEST(GuestRecords, WrappedReplies) {
  auto listing = read_guest_listing(
      R"({"listing":{"path":"src","entries":[{"name":"a","type":"file","size":12},{"name":"b","type":"directory","size":null}]}})");
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_EQ(listing->entries[0].size, 12u);
  EXPECT_FALSE(listing->entries[1].size);
  EXPECT_FALSE(listing->truncated);
  EXPECT_FALSE(read_guest_listing(R"({"other":1})"));
  EXPECT_FALSE(read_guest_listing(R"({"listing":[1,2,3,4]})"));
  EXPECT_FALSE(read_guest_listing("not json"));

  auto diff = read_guest_diff(R"({"diff":{"branch":"b","base":null,"stat":" 1 file","files":["a.txt"],"branch":"c"}})");
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_EQ(diff->branch, "c");  // a repeated member keeps its last value here
  EXPECT_FALSE(diff->base);
  EXPECT_FALSE(read_guest_diff(R"({"diff":{"files":[1]}})"));

  auto term = read_guest_terminal(R"({"terminal":["t","running",80,24,["$ ls"]]})");
  ASSERT_TRUE(term && *term) << (term ? "no terminal" : term.error());
  EXPECT_EQ((*term)->cols, 80u);
  EXPECT_EQ((*term)->lines, std::vector<std::string>{"$ ls"});
  // A room without a terminal open answers null (or leaves the member out): that is no terminal,
  // not a failure.
  for (const char* none : {R"({"ok":true,"terminal":null})", R"({"ok":true})"}) {
    auto open = read_guest_terminal(none);
    ASSERT_TRUE(open) << none << ": " << open.error();
    EXPECT_FALSE(*open) << none;
  }
  EXPECT_FALSE(read_guest_terminal(R"({"terminal":7})"));
  EXPECT_FALSE(read_guest_terminal("not json"));
  auto file = read_guest_preview(R"({"file":{"path":"a","bytes":3,"binary":false,"text":"hi\n","lines":1}})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->text, "hi\n");
}

TEST(GuestRecords, ErrorReplies) {
  struct Case {
    std::string body, code, message;
  } cases[] = {
      {R"({"error":{"code":"passcode_invalid","message":"passcode is incorrect"}})", "passcode_invalid",
       "passcode is incorrect"},
      {R"({"error":{"code":"rate_limited"}})", "rate_limited", "the room rejected this join"},
      {R"({"code":"link_closed","message":"this collaboration link is closed","traceId":"x"})", "link_closed",
       "this collaboration link is closed"},
      {R"({"code":"only_code"})", "only_code", "the room rejected this join"},
      {R"({"error":{"code":"","message":""}})", "", ""},
      {R"({"error":"text"})", "join_failed", "the room rejected this join"},
      {"{}", "join_failed", "the room rejected this join"},
      {"<html>502 Bad Gateway</html>", "join_failed", "the room rejected this join"},
      {"", "join_failed", "the room rejected this join"},
  };
  for (const auto& c : cases) {
    auto e = read_room_error(502, c.body);
    EXPECT_EQ(e.kind, GuestError::Kind::Room);
    EXPECT_EQ(e.code, c.code) << c.body;
    EXPECT_EQ(e.text(), c.message) << c.body;
    EXPECT_EQ(e.status, 502);
  }
  EXPECT_EQ(GuestError{GuestError::Kind::NotInvite}.text(), "not a collaboration invite");
}

TEST(GuestCookies, JarAndHeader) {
  CookieJar jar;
  capture_set_cookies(jar, {{"Set-Cookie", "b=2; Path=/; HttpOnly"},
                            {"set-cookie", "a=1"},
                            {"Set-Cookie", "=nameless"},
                            {"Set-Cookie", "noequals"},
                            {"Set-Cookie", "c= x=y ; Secure"},
                            {"Set-Cookie", "d=line\nfeed"},
                            {"Set-Cookie", "e=\xc3\xa9"},
                            {"Set-Cookie-2", "f=1"},
                            {"X-Other", "g=1"}});
  EXPECT_EQ(join_cookie_header(jar), "a=1; b=2; c=x=y");
  capture_set_cookies(jar, {{"Set-Cookie", "a=3"}});
  EXPECT_EQ(cookie_headers(jar), (veknative::net::HeaderList{{"Cookie", "a=3; b=2; c=x=y"}}));
  EXPECT_FALSE(join_cookie_header(CookieJar{}));
  EXPECT_TRUE(cookie_headers(CookieJar{}).empty());
  EXPECT_TRUE(cookie_headers(CookieJar{{"a", "\x7f"}}).empty());
}

TEST(RoomFrames, ReaderTable) {
  using namespace guest_event;
  struct Case {
    std::string frame;
    std::optional<GuestRoomEvent> event;
  } cases[] = {
      {R"({"type":"status","busy":true,"queue":[{},{}]})", Status{true, 2}},
      {R"({"type":"status","queue":3})", Status{false, 0}},
      {R"({"type":"snapshot"})", Snapshot{}},
      {R"({"type":"snapshot","items":[{"seq":1,"role":"user","kind":"message","text":"hi"},7],"last_seq":1})",
       Snapshot{{GuestRoomItem{1, "user", "message", "hi"}, GuestRoomItem{}}, false, 0}},
      {R"({"type":"upsert"})", std::nullopt},
      {R"({"type":"upsert","item":null})", Upsert{}},
      {R"({"type":"upsert","item":{"seq":-1,"text":"a"}})", Upsert{GuestRoomItem{0, "", "", "a"}}},
      {R"({"type":"upsert","item":{"seq":2.5}})", Upsert{}},
      {R"({"type":"upsert","item":{"seq":"3"}})", Upsert{}},
      {R"({"type":"upsert","item":{"seq":1e3}})", Upsert{}},
      // A tool item's call; a "tool" that is no object is none.
      {R"({"type":"upsert","item":{"seq":4,"role":"system","kind":"tool","text":"","tool":{"name":"bash","label":"Shell","state":"error","error":true,"detail":"ls -la","x":[1]}}})",
       Upsert{GuestRoomItem{4, "system", "tool", "", GuestRoomTool{"bash", "Shell", "error", "ls -la", true}}}},
      {R"({"type":"upsert","item":{"seq":4,"tool":{"name":7,"state":"done"}}})", Upsert{GuestRoomItem{4, "", "", "", GuestRoomTool{"", "", "done", "", false}}}},
      {R"({"type":"upsert","item":{"seq":4,"tool":"bash"}})", Upsert{GuestRoomItem{4, "", "", "", std::nullopt}}},
      {R"({"type":"upsert","item":{"seq":4,"tool":["bash"]}})", Upsert{GuestRoomItem{4, "", "", "", std::nullopt}}},
      {R"({"type":"delta","text":"so far"})", Delta{"so far"}},
      {R"({"type":"notice","text":"","message":"m"})", std::nullopt},
      {R"({"type":"notice","message":"m"})", Notice{"m"}},
      {R"({"type":"notice","text":5,"message":"m"})", Notice{"m"}},
      {R"({"type":"question","id":"q","title":"Pick","options":["a",1,"b"]})",
       Question{GuestRoomQuestion{"q", "Pick", {"a", "b"}, false}}},
      {R"({"type":"question","multi":true})", Question{GuestRoomQuestion{"", "", {}, true}}},
      {R"({"type":"questionAnswered","id":"q"})", QuestionAnswered{"q"}},
      {R"({"type":"pong"})", std::nullopt},
      {R"({"type":"Snapshot"})", std::nullopt},
      {R"({"type":3})", std::nullopt},
      {R"([{"type":"snapshot"}])", std::nullopt},
      {R"("snapshot")", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_room_event(c.frame), c.event) << c.frame;
  // A tool item as the owner's room writes it reads back with its call.
  RoomEvent owner;
  owner.kind = RoomEvent::Kind::Snapshot;
  // So do a guest's prompt with its author and the owner's without one.
  owner.items = {RoomItem{9, "system", "tool", "", RoomItemTool{"read_file", "Read", "running", false, "src/main.cpp"}},
                 RoomItem{10, "user", "message", "hi", std::nullopt, "Bob: 2"}, RoomItem{11, "user", "message", "go", std::nullopt, std::nullopt}};
  std::string frame;
  write_room_event(owner, frame);
  EXPECT_EQ(read_room_event(frame),
            GuestRoomEvent(Snapshot{{GuestRoomItem{9, "system", "tool", "", GuestRoomTool{"read_file", "Read", "running", "src/main.cpp", false}},
                                     GuestRoomItem{10, "user", "message", "hi", std::nullopt, "Bob: 2"},
                                     GuestRoomItem{11, "user", "message", "go", std::nullopt, std::nullopt}},
                                    false, 0}));
}

TEST(RoomFrames, TimelineFolds) {
  GuestRoomTimeline room;
  auto apply = [&](const char* frame) {
    auto e = read_room_event(frame);
    ASSERT_TRUE(e) << frame;
    apply_room_event(room, std::move(*e));
  };
  apply(R"({"type":"upsert","item":{"seq":3,"text":"three"}})");
  apply(R"({"type":"upsert","item":{"seq":1,"text":"one"}})");
  apply(R"({"type":"upsert","item":{"seq":3,"text":"THREE"}})");
  ASSERT_EQ(room.items.size(), 2u);
  EXPECT_EQ(room.items[0].text, "one");
  EXPECT_EQ(room.items[1].text, "THREE");
  apply(R"({"type":"delta","text":"partial"})");
  apply(R"({"type":"status","busy":true,"queue":[{}]})");
  EXPECT_EQ(room.live_text, "partial");
  apply(R"({"type":"status","busy":false})");
  EXPECT_EQ(room.live_text, "");
  apply(R"({"type":"question","id":"q1","title":"a"})");
  apply(R"({"type":"question","id":"q2"})");
  apply(R"({"type":"question","id":"q1","title":"b"})");
  ASSERT_EQ(room.questions.size(), 2u);
  EXPECT_EQ(room.questions[1].title, "b");
  apply(R"({"type":"questionAnswered","id":"q1"})");
  ASSERT_EQ(room.questions.size(), 1u);
  apply(R"({"type":"notice","text":"refused"})");
  EXPECT_EQ(room.notice, "refused");
  apply(R"({"type":"snapshot","items":[{"seq":9},{"seq":4}],"busy":true})");
  ASSERT_EQ(room.items.size(), 2u);
  EXPECT_EQ(room.items[0].seq, 4u);
  EXPECT_TRUE(room.busy);
}

TEST(RoomFrames, AnswerFrame) {
  EXPECT_EQ(room_answer_frame({"q1", {"b", "a"}}), R"({"id":"q1","selected":["b","a"],"type":"answer"})");
  EXPECT_EQ(room_answer_frame({"q1", {}}), R"({"id":"q1","selected":[],"type":"answer"})");
}

}  // namespace
