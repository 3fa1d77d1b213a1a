// Every cast record read and written by the one rule: a table of cases per record (a case reads
// or fails, and what reads is written back with the expected members), and written files compared
// byte for byte with the stored layout.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "cast/annotation.hpp"
#include "cast/config.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/record_json.hpp"
#include "cast/session.hpp"
#include "cast/session_store.hpp"

namespace veknative::cast {
namespace {

using OJ = nlohmann::ordered_json;

// The base text with the value at `pointer` replaced (or added) by `value` (JSON text), or
// removed when `value` is empty.
std::string edit(const std::string& base, const std::string& pointer, const std::string& value) {
  OJ j = OJ::parse(base);
  OJ::json_pointer p(pointer);
  if (value.empty()) {
    j[p.parent_pointer()].erase(p.back());
  } else {
    j[p] = OJ::parse(value);
  }
  return j.dump();
}

struct Case {
  std::string what;
  std::string text;
  bool reads;
  // When it reads: the pointer and JSON value expected in the rewritten record ("" value: the
  // member must be absent).
  std::vector<std::pair<std::string, std::string>> written = {};
};

using RoundTrip = std::function<Result<std::string, std::string>(std::string_view)>;

void run_table(const std::vector<Case>& cases, const RoundTrip& round_trip) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = round_trip(c.text);
    ASSERT_EQ(out.ok(), c.reads) << (out.ok() ? out.value() : out.error());
    if (!out.ok()) continue;
    OJ back = OJ::parse(out.value());
    for (const auto& [pointer, value] : c.written) {
      OJ::json_pointer p(pointer);
      if (value.empty())
        EXPECT_FALSE(back.contains(p)) << pointer << " in " << out.value();
      else
        EXPECT_EQ(back.value(p, OJ()), OJ::parse(value)) << pointer;
    }
  }
}

template <class Read, class Write>
RoundTrip via(Read read, Write write) {
  return [=](std::string_view text) -> Result<std::string, std::string> {
    auto r = read(text);
    if (!r) return vek::wire::err(r.error());
    return indented(write(r.value()));
  };
}

const std::string kDeck =
    R"({"version":1,"id":"cast-0a1b2c3d","kind":"image-set","title":"T","theme":"dark","notes":true,)"
    R"("pages":[{"index":1,"kind":"image","file":"pages/0001.png","width":10}]})";

TEST(CastRecords, DeckAndSlideTable) {
  std::vector<Case> cases = {
      {"a full deck", kDeck, true, {{"/pages/0/width", "10"}, {"/version", "1"}}},
      {"empty pages", edit(kDeck, "/pages", "[]"), true, {{"/pages", "[]"}}},
      {"a slide of three keys", edit(kDeck, "/pages/0/width", ""), true,
       {{"/pages/0", R"({"index":1,"kind":"image","file":"pages/0001.png"})"}}},
      {"width null", edit(kDeck, "/pages/0/width", "null"), true, {{"/pages/0/width", ""}}},
      {"no notes", edit(kDeck, "/notes", ""), false},
      {"unknown keys", edit(edit(kDeck, "/extra", "[1]"), "/pages/0/zz", "{}"), true,
       {{"/extra", ""}, {"/pages/0/zz", ""}}},
      {"kind in other case", edit(kDeck, "/kind", R"("Image")"), false},
      {"kind with a trailing letter", edit(kDeck, "/kind", R"("images")"), false},
      {"artifact-card deck", edit(kDeck, "/kind", R"("artifact-card")"), true},
      {"artifact-card slide", edit(kDeck, "/pages/0/kind", R"("artifact-card")"), false},
      {"media slide", edit(kDeck, "/pages/0/kind", R"("media")"), true},
      {"media deck", edit(kDeck, "/kind", R"("media")"), false},
      {"negative index", edit(kDeck, "/pages/0/index", "-1"), false},
      {"index past u32", edit(kDeck, "/pages/0/index", "4294967296"), false},
      {"index at u32", edit(kDeck, "/pages/0/index", "4294967295"), true},
      {"fractional index", edit(kDeck, "/pages/0/index", "1.5"), false},
      {"index 0", edit(kDeck, "/pages/0/index", "0"), true},
      {"duplicate key", R"({"version":1,"version":1,"id":"x","kind":"image","title":"","theme":"","notes":true,"pages":[]})", false},
      {"trailing text", kDeck + " x", false},
      {"trailing white space", kDeck + " \n\t\r", true},
      {"version carried", edit(kDeck, "/version", "7"), true, {{"/version", "7"}}},
  };
  run_table(cases, via(read_deck, deck_json));
}

TEST(CastRecords, MissingKeyNamesTheFirstInDeclaredOrder) {
  auto r = read_deck(edit(edit(kDeck, "/theme", ""), "/title", ""));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("`title`"), std::string::npos) << r.error();
}

const std::string kState = R"({"version":1,"page":2,"rev":9,"blackout":true,"updated_at":5})";

TEST(CastRecords, CastStateTable) {
  std::vector<Case> cases = {
      {"full", kState, true, {{"/updated_at", "5"}}},
      {"without updated_at", edit(kState, "/updated_at", ""), false},
      {"camel case time", edit(edit(kState, "/updated_at", ""), "/updatedAt", "5"), false},
      {"rev past u64", edit(kState, "/rev", "18446744073709551616"), false},
      {"rev at u64", edit(kState, "/rev", "18446744073709551615"), true},
  };
  run_table(cases, via(read_cast_state_text, cast_state_json));
}

const std::string kSession =
    R"({"version":1,"id":"cast-0a1b2c3d","accountId":"acc","source":{"deviceId":"owner","name":"电脑"},)"
    R"("targets":["desk/main"],"deck":{"id":"cast-0a1b2c3d","title":"T","kind":"document","pages":3},)"
    R"("page":1,"rev":0,"state":"casting","blackout":false,"controller":"owner","guest":"g",)"
    R"("createdAt":100,"updatedAt":100,"pinged":false,"lanBase":"http://127.0.0.1:1",)"
    R"("lanTicket":"t","expiresAt":7300})";

TEST(CastRecords, CastSessionTable) {
  std::string bare = edit(edit(edit(kSession, "/updatedAt", ""), "/blackout", ""), "/pinged", "");
  std::vector<Case> cases = {
      {"full", kSession, true, {{"/accountId", R"("acc")"}, {"/guest", R"("g")"}}},
      {"defaults", bare, true, {{"/updatedAt", "0"}, {"/blackout", "false"}, {"/pinged", "false"}}},
      {"null optionals", edit(edit(edit(edit(kSession, "/accountId", "null"), "/guest", "null"), "/lanBase", "null"), "/lanTicket", "null"),
       true, {{"/accountId", ""}, {"/guest", ""}, {"/lanBase", ""}, {"/lanTicket", ""}}},
      {"empty targets", edit(kSession, "/targets", "[]"), true, {{"/targets", "[]"}}},
      {"blackout null", edit(kSession, "/blackout", "null"), false},
      {"pinged null", edit(kSession, "/pinged", "null"), false},
      {"updatedAt null", edit(kSession, "/updatedAt", "null"), false},
      {"deck without title", edit(kSession, "/deck/title", ""), true, {{"/deck/title", R"("")"}}},
      {"state in capitals", edit(kSession, "/state", R"("Casting")"), false},
      {"state paused", edit(kSession, "/state", R"("paused")"), true, {{"/state", R"("paused")"}}},
      {"deck kind unknown", edit(kSession, "/deck/kind", R"("slides")"), false},
      {"page past u32", edit(kSession, "/page", "4294967296"), false},
      {"deck pages past u32", edit(kSession, "/deck/pages", "4294967296"), false},
      {"negative rev", edit(kSession, "/rev", "-1"), false},
      {"unknown keys everywhere", edit(edit(edit(kSession, "/x", "1"), "/deck/x", "1"), "/source/x", "1"), true,
       {{"/x", ""}, {"/deck/x", ""}, {"/source/x", ""}}},
      {"source without name", edit(kSession, "/source/name", ""), false},
      {"missing controller", edit(kSession, "/controller", ""), false},
  };
  run_table(cases, via(read_cast_session, cast_session_json));
}

TEST(CastRecords, OneBadSessionFailsTheFile) {
  std::string file = R"({"version":1,"sessions":[)" + kSession + "," + edit(kSession, "/state", R"("Ended")") + "]}";
  EXPECT_FALSE(read_session_file(file).ok());
  EXPECT_FALSE(read_session_file(R"({"sessions":[]})").ok());
  EXPECT_TRUE(read_session_file(R"({"version":3,"sessions":[]})").ok());
}

TEST(CastRecords, SessionWithoutOptionalsHasFourteenMembersAndSortedReplyKeys) {
  auto s = read_cast_session(edit(edit(edit(edit(kSession, "/accountId", ""), "/guest", ""), "/lanBase", ""), "/lanTicket", ""));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(cast_session_json(s.value()).size(), 14u);
  auto reply = write_cast_session(read_cast_session(kSession).value());
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "blackout", "controller", "createdAt", "deck",
                                            "expiresAt", "guest", "id", "lanBase", "lanTicket", "page",
                                            "pinged", "rev", "source", "state", "targets", "updatedAt",
                                            "version"}));
}

const std::string kDisplay =
    R"({"id":"desk/main","deviceId":"desk","name":"Desk","kind":"tv-main","online":true,"busy":false,)"
    R"("currentSession":"s1","generation":4,"renderingSession":"s1","caps":{"maxWidth":1920},"lastSeen":9})";

TEST(CastRecords, DisplayInfoTable) {
  std::vector<Case> cases = {
      {"full", kDisplay, true, {{"/generation", "4"}}},
      {"no generation", edit(kDisplay, "/generation", ""), true, {{"/generation", "0"}}},
      {"generation null", edit(kDisplay, "/generation", "null"), false},
      {"currentSession null", edit(kDisplay, "/currentSession", "null"), true, {{"/currentSession", ""}}},
      {"tablet", edit(kDisplay, "/kind", R"("tablet")"), false},
      {"capitals", edit(kDisplay, "/kind", R"("PC-WINDOW")"), false},
      {"no caps", edit(kDisplay, "/caps", ""), false},
      {"caps without maxWidth", edit(kDisplay, "/caps", "{}"), false},
      {"maxWidth at u32", edit(kDisplay, "/caps/maxWidth", "4294967295"), true},
      {"maxWidth past u32", edit(kDisplay, "/caps/maxWidth", "4294967296"), false},
      {"lastSeen fractional", edit(kDisplay, "/lastSeen", "1.5"), false},
  };
  run_table(cases, via(read_display_info, display_info_json));
  EXPECT_TRUE(read_registry_file(R"({"version":1,"displays":[]})").ok());
  EXPECT_FALSE(read_registry_file(R"({"version":1})").ok());
  EXPECT_FALSE(read_registry_file(R"({"displays":[]})").ok());
  EXPECT_FALSE(read_registry_file(R"({"version":1,"displays":[)" + edit(kDisplay, "/kind", R"("tablet")") + "]}").ok());
}

TEST(CastRecords, RegisterDisplayBodyTakesKindAsText) {
  auto plain = read_register_display_body(R"({"id":"a/b","name":"n"})");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->kind, "pc-window");
  auto tablet = read_register_display_body(R"({"id":"a/b","name":"n","kind":"tablet","caps":{},"deviceId":1})");
  ASSERT_TRUE(tablet.ok());
  EXPECT_EQ(tablet->kind, "tablet");
  EXPECT_FALSE(read_register_display_body(R"({"id":"a/b"})").ok());
}

const std::string kStroke =
    R"({"id":"st_0123456789","sessionId":"s","page":2,"tool":"pen","color":"#ff3b30","width":0.0035,)"
    R"("points":[[0,1],[0.5,0.25]],"author":"phone","createdAt":3})";

TEST(CastRecords, StrokeTable) {
  auto wrap = [](const std::string& s) { return R"({"version":1,"strokes":[)" + s + "]}"; };
  RoundTrip rt = [&](std::string_view text) -> Result<std::string, std::string> {
    auto f = read_annotation_file(wrap(std::string(text)));
    if (!f) return vek::wire::err(f.error());
    return indented(stroke_json(f->strokes.at(0)));
  };
  std::vector<Case> cases = {
      {"full", kStroke, true, {{"/points/0", "[0.0,1.0]"}}},
      {"author null", edit(kStroke, "/author", "null"), true, {{"/author", ""}}},
      {"highlighter", edit(kStroke, "/tool", R"("highlighter")"), true},
      {"tool in capitals", edit(kStroke, "/tool", R"("Pen")"), false},
      {"point of three", edit(kStroke, "/points/0", "[1,2,3]"), false},
      {"point as object", edit(kStroke, "/points/0", R"({"x":1,"y":2})"), false},
      {"empty points", edit(kStroke, "/points", "[]"), true},
  };
  run_table(cases, rt);
}

TEST(CastRecords, AddAnnotationBodyDefaults) {
  auto b = read_add_annotation_body(R"({"page":1,"points":[[0,0]]})");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(stroke_from_body("s", b.value()).tool, StrokeTool::Pen);
  auto capital = read_add_annotation_body(R"({"page":1,"tool":"Highlighter","points":[[0,0]],"x":1})");
  ASSERT_TRUE(capital.ok());
  EXPECT_EQ(stroke_from_body("s", capital.value()).tool, StrokeTool::Pen);
  EXPECT_FALSE(read_add_annotation_body(R"({"points":[[0,0]]})").ok());
  EXPECT_FALSE(read_add_annotation_body(R"({"page":1})").ok());
}

const std::string kGrantFile =
    R"({"version":1,"grants":[{"id":"gr_01234567","displayId":"desk/main","code":"012345","state":"active",)"
    R"("maxGuests":2,"createdAt":1,"expiresAt":61,"guests":[{"name":"g","token":"ab","claimedAt":2}]}]})";

TEST(CastRecords, GrantFileTable) {
  std::vector<Case> cases = {
      {"full", kGrantFile, true, {{"/grants/0/guests/0/accountId", ""}}},
      {"no guests", edit(kGrantFile, "/grants/0/guests", ""), true, {{"/grants/0/guests", "[]"}}},
      {"state in capitals", edit(kGrantFile, "/grants/0/state", R"("Active")"), false},
      {"maxGuests past u32", edit(kGrantFile, "/grants/0/maxGuests", "4294967296"), false},
      {"guest without token", edit(kGrantFile, "/grants/0/guests/0/token", ""), false},
      {"unknown key", edit(kGrantFile, "/grants/0/note", R"("x")"), true, {{"/grants/0/note", ""}}},
  };
  run_table(cases, via(read_grant_file, grant_file_record));
}

const std::string kLoginFile =
    R"({"version":7,"pending":[{"deviceCode":"d","userCode":"000123","name":"TV","platform":"tv",)"
    R"("state":"pending","attempts":0,"createdAt":1,"expiresAt":121}],"devices":[]})";

TEST(CastRecords, LoginFileTable) {
  std::vector<Case> cases = {
      {"version carried", kLoginFile, true, {{"/version", "7"}}},
      {"device null", edit(kLoginFile, "/pending/0/device", "null"), true, {{"/pending/0/device", ""}}},
      {"attempts 255", edit(kLoginFile, "/pending/0/attempts", "255"), true},
      {"attempts 256", edit(kLoginFile, "/pending/0/attempts", "256"), false},
      {"state denied", edit(kLoginFile, "/pending/0/state", R"("denied")"), true},
      {"state unknown", edit(kLoginFile, "/pending/0/state", R"("Pending")"), false},
      {"no devices", edit(kLoginFile, "/devices", ""), false},
  };
  run_table(cases, via(read_login_file, login_file_record));
}

TEST(CastRecords, ConfigAndControlInfo) {
  auto empty = read_cast_config("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), CastConfig{});
  EXPECT_FALSE(read_cast_config(R"({"service":"Both"})").ok());
  EXPECT_FALSE(read_cast_config(R"({"service":"lan","service":"lan"})").ok());
  EXPECT_EQ(write_cast_config_text(CastConfig{}),
            "{\n  \"version\": 1,\n  \"acceptWhileLocked\": false,\n  \"service\": \"both\"\n}");
  EXPECT_EQ(write_control_info_text(ControlInfo{1, 4711, "tok", std::nullopt}),
            "{\n  \"version\": 1,\n  \"port\": 4711,\n  \"token\": \"tok\"\n}");
  EXPECT_FALSE(read_control_info(R"({"token":"t"})").ok());
  EXPECT_FALSE(read_control_info(R"({"port":65536,"token":"t"})").ok());
  auto info = read_control_info(R"({"port":1,"token":"t","pid":null})");
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->pid.has_value());
}

TEST(CastRecords, ControlRequestTable) {
  struct Row { std::string text; bool reads; std::string op; };
  std::vector<Row> rows = {
      {R"({"op":"page","page":3,"rev":7})", true, "page"},
      {R"({"page":3,"op":"page"})", true, "page"},
      {R"({"op":"page"})", false, ""},
      {R"({"op":"page","page":2,"extra":1})", true, "page"},
      {R"({"op":"page","page":-1})", false, ""},
      {R"({"op":"page","page":4294967296})", false, ""},
      {R"({"op":"blank","on":true})", true, "blank"},
      {R"({"op":"takeover","controller":"phone","rev":null})", true, "takeover"},
      {R"({"op":"end"})", true, "end"},
      {R"({"op":"ping","rev":1})", true, "ping"},
      {R"({"op":"Ping"})", false, ""},
      {R"({"page":1})", false, ""},
      {R"({"op":"end","op":"end"})", false, ""},
      {R"({"op":"end"} x)", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = read_control_request(row.text);
    ASSERT_EQ(r.ok(), row.reads);
    if (r.ok()) {
      EXPECT_EQ(control_op_word(r->op), row.op);
    }
  }
  EXPECT_EQ(read_control_request(R"({"op":"page","page":3,"rev":7})")->rev, 7u);
}

TEST(CastRecords, BodiesOfTheServer) {
  EXPECT_TRUE(read_create_session_body(R"({"pages":["a"],"displayId":null})").ok());
  EXPECT_FALSE(read_create_session_body(R"({"displayId":"a/b"})").ok());
  EXPECT_FALSE(read_set_targets_body(R"({"targets":["a"],"targets":["b"]})").ok());
  EXPECT_TRUE(read_open_grant_body(R"({"displayId":"a/b","minutes":null})").ok());
  EXPECT_FALSE(read_claim_grant_body(R"({"name":"x"})").ok());
  EXPECT_TRUE(read_consent_body("{}").ok());
  EXPECT_FALSE(read_approve_body(R"({"userCode":"1"} [])").ok());
  EXPECT_FALSE(read_open_qr_body(R"({"name":"tv"})").ok());
}

// The stored layout: two spaces, ": ", declared order, one element per line, no final line break.
TEST(CastRecords, WrittenFilesKeepTheStoredLayout) {
  SessionFile file;
  file.version = 3;
  CastSession s;
  s.id = "cast-0a1b2c3d";
  s.source = {"owner", "电脑"};
  s.targets = {"desk/main"};
  s.deck = {"cast-0a1b2c3d", "T", DeckKind::Image, 1};
  s.controller = "owner";
  s.created_at = 10;
  s.updated_at = 10;
  s.expires_at = 7210;
  file.sessions.push_back(s);
  EXPECT_EQ(indented(session_file_json(file)),
            "{\n"
            "  \"version\": 3,\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"version\": 1,\n"
            "      \"id\": \"cast-0a1b2c3d\",\n"
            "      \"source\": {\n"
            "        \"deviceId\": \"owner\",\n"
            "        \"name\": \"电脑\"\n"
            "      },\n"
            "      \"targets\": [\n"
            "        \"desk/main\"\n"
            "      ],\n"
            "      \"deck\": {\n"
            "        \"id\": \"cast-0a1b2c3d\",\n"
            "        \"title\": \"T\",\n"
            "        \"kind\": \"image\",\n"
            "        \"pages\": 1\n"
            "      },\n"
            "      \"page\": 1,\n"
            "      \"rev\": 0,\n"
            "      \"state\": \"preparing\",\n"
            "      \"blackout\": false,\n"
            "      \"controller\": \"owner\",\n"
            "      \"createdAt\": 10,\n"
            "      \"updatedAt\": 10,\n"
            "      \"pinged\": false,\n"
            "      \"expiresAt\": 7210\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(indented(cast_state_json(CastState{1, 2, 3, false, 4})),
            "{\n  \"version\": 1,\n  \"page\": 2,\n  \"rev\": 3,\n  \"blackout\": false,\n  \"updated_at\": 4\n}");
  RegistryFile reg;
  EXPECT_EQ(indented(registry_file_json(reg)), "{\n  \"version\": 1,\n  \"displays\": []\n}");
}

// Every record is read through one reader with a fast path: whatever the text, it reads the value
// the strict reader reads (a non-negative integer unsigned, a negative one signed), and it refuses
// what that reader refuses, with that reader's message.
TEST(CastRecordReader, FastPathReadsWhatTheStrictReaderReads) {
  std::string deep = std::string(3000, '[') + std::string(3000, ']');
  // Of more values than its size allows (a tree of them would cost tens of times its bytes).
  std::string many = "[{}";
  while (many.size() < (std::size_t{1} << 20)) many += ",{}";
  many += "]";
  const std::vector<std::string> texts = {
      R"({"a":1,"b":-1,"c":1.5,"d":"x","e":[true,false,null],"f":{"g":{}}})",
      "-0", "[-0]", R"({"a":-0})", "-0.0", "-0e1", R"({"a":"cast-0a","b":-1})", "0", "9223372036854775807", "9223372036854775808", "18446744073709551615",
      "18446744073709551616", "-9223372036854775809", "1e400", "1E2", "[1,2", "{}x", "  {} \n",
      R"({"a":1,"a":2})", R"({"o":{"k":1,"k":1}})", R"([{"k":1},{"k":1}])", "\"\x01\"", "\"\xff\"",
      "\xef\xbb\xbf{}", "", " ", R"("\ud800")", R"("\u00e9\n")", deep, many,
  };
  ASSERT_FALSE(base::parse_json_strict(many).ok());
  EXPECT_EQ(base::parse_json_strict(many).error().rfind("too many values: more than ", 0), 0u);
  for (const auto& text : texts) {
    auto strict = base::parse_json_strict(text);
    std::optional<Json> fast;
    auto read = visit_record_json(text, [&](const Json& v) -> Result<void, std::string> {
      fast = v;
      return {};
    });
    ASSERT_EQ(read.ok(), strict.ok()) << text.substr(0, 40);
    if (!strict.ok()) {
      EXPECT_EQ(read.error(), strict.error()) << text.substr(0, 40);
      continue;
    }
    EXPECT_EQ(*fast, strict.value()) << text.substr(0, 40);
    EXPECT_EQ(fast->type(), strict.value().type()) << text.substr(0, 40);
  }
}

// The session file, read on every control request, has a reader of its own that skips the JSON
// value: whatever the text, it gives the value or the message of the reader every record uses.
TEST(CastRecordReader, SessionFileReadsAsTheRecordReaderReads) {
  auto file = [](const std::string& session) { return R"({"version":1,"sessions":[)" + session + "]}"; };
  std::string not_utf8 = file(kSession);
  not_utf8.replace(not_utf8.find(R"("controller":"owner")"), 20, "\"controller\":\"\xff\"");
  std::string two = R"({"version":2,"sessions":[)" + kSession + "," + edit(kSession, "/id", R"("b")") + "]}";
  const std::vector<std::string> texts = {
      file(kSession), two, R"({"version":1,"sessions":[]})", R"({"sessions":[],"version":1})",
      file(edit(edit(edit(kSession, "/updatedAt", ""), "/blackout", ""), "/pinged", "")),
      file(edit(edit(kSession, "/accountId", "null"), "/lanTicket", "null")),
      file(edit(kSession, "/deck/title", "")), file(edit(kSession, "/deck/title", "null")),
      file(edit(kSession, "/blackout", "null")), file(edit(kSession, "/updatedAt", "null")),
      file(edit(kSession, "/guest", "7")), file(edit(kSession, "/targets", R"(["a",1])")),
      file(edit(kSession, "/targets", R"("a")")), file(edit(kSession, "/source", "[]")),
      file(edit(kSession, "/state", R"("Casting")")), file(edit(kSession, "/deck/kind", R"("slides")")),
      file(edit(kSession, "/page", "4294967295")), file(edit(kSession, "/page", "4294967296")),
      file(edit(kSession, "/rev", "18446744073709551615")), file(edit(kSession, "/rev", "-1")),
      file(edit(kSession, "/rev", "1.0")), file(edit(kSession, "/controller", "")),
      file(edit(edit(kSession, "/x", R"({"y":1})"), "/deck/x", "1")),
      R"({"version":1,"sessions":[],"later":true})", R"({"version":1,"version":1,"sessions":[]})",
      file(R"({"version":1,"version":1})"), R"({"version":1,"sessions":[-0]})",
      R"({"version":-0,"sessions":[]})", R"({"version":1,"sessions":[]} x)", "[]", "",
      R"({"version":1,"sessions":{}})", R"({"version":4294967296,"sessions":[]})",
      "{\"version\":1,\"sessions\":[" + edit(kSession, "/controller", R"("\u00e9\n")") + "]}",
      not_utf8,
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    auto got = read_session_file(text);
    auto want = read_session_file_generic(text);
    ASSERT_EQ(got.ok(), want.ok()) << (want.ok() ? got.error() : want.error());
    if (!want.ok()) {
      EXPECT_EQ(got.error(), want.error());
      continue;
    }
    EXPECT_EQ(got->version, want->version);
    EXPECT_EQ(got->sessions, want->sessions);
  }
}

// The session file's text is written straight from the records, byte for byte the text the record
// writer makes: escapes, text that is not ASCII or not UTF-8, empty lists, the widest numbers.
TEST(CastRecords, SessionFileTextIsTheIndentedRecord) {
  auto one = [](auto&& change) {
    CastSession s = read_cast_session(kSession).value();
    change(s);
    return s;
  };
  const std::vector<SessionFile> files = {
      SessionFile{},
      SessionFile{7, {read_cast_session(kSession).value()}},
      SessionFile{1, {one([](CastSession& s) {
                        s.account_id.reset();
                        s.guest.reset();
                        s.lan_base.reset();
                        s.lan_ticket.reset();
                        s.targets.clear();
                      }),
                      one([](CastSession& s) {
                        s.source.name = "quote \" back \\ tab \t nl \n bell \x07 del \x7f";
                        s.deck.title = "演示 \xff\xfe half \xe4\xb8";
                        s.targets = {"", "a/main", "b/main"};
                        s.rev = UINT64_MAX;
                        s.page = UINT32_MAX;
                        s.blackout = s.pinged = true;
                        s.state = SessionState::Ended;
                      })}},
  };
  for (const auto& f : files) EXPECT_EQ(session_file_text(f), indented(session_file_json(f)));
}

}  // namespace
}  // namespace veknative::cast
