// Every route against every kind of credential, without sockets; then the path shapes, the
// Authorization forms, the body rules and limits, and a store that cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>


#include "base/log.hpp"
#include "log_capture.hpp"

#include "cast_server/server_fixture.hpp"

namespace {

using vektest::ServerFixture;
using vektest::kTinyPngBase64;

enum Cred { kNone, kOwner, kDevice, kTicket, kGuest, kMalformed, kCredCount };
constexpr const char* kCredNames[] = {"none", "owner", "device", "ticket", "guest", "malformed"};

struct Row {
  const char* method;
  std::string target;
  std::string body;
  int status[kCredCount];
};

std::optional<std::string> header_for(const ServerFixture& f, Cred c) {
  switch (c) {
    case kNone: return std::nullopt;
    case kOwner: return "Bearer " + f.owner;
    case kDevice: return "Bearer " + f.device_token;
    case kTicket: return "Bearer " + f.ticket;
    case kGuest: return "Bearer " + f.guest_token;
    case kMalformed: return "bearer " + f.owner;
    default: return std::nullopt;
  }
}

const std::string kPages = R"({"pages":[")" + kTinyPngBase64 + R"("],"displayId":"tv1/main"})";

TEST(CastRouteTable, EveryRouteAgainstEveryCredential) {
  const std::vector<Row> rows = {
      // method, target, body, {none, owner, device, ticket, guest, malformed}
      {"GET", "/api/cast/health", "", {200, 200, 200, 200, 200, 200}},
      {"GET", "/api/cast/health?x=1", "", {200, 200, 200, 200, 200, 200}},
      {"GET", "/api/devices/qr/nope", "", {404, 404, 404, 404, 404, 404}},
      {"GET", "/api/devices/qr/", "", {404, 404, 404, 404, 404, 404}},
      {"POST", "/api/devices/qr", R"({"name":"tv","platform":"android"})", {200, 200, 200, 200, 200, 200}},
      {"POST", "/api/cast/grants/claim", R"({"code":"abc"})", {404, 404, 404, 404, 404, 404}},
      {"GET", "/api/devices", "", {401, 200, 200, 200, 200, 401}},
      {"POST", "/api/devices/approve", R"({"userCode":"x1"})", {401, 404, 403, 403, 403, 401}},
      {"GET", "/api/cast/grants", "", {401, 200, 200, 200, 200, 401}},
      {"POST", "/api/cast/grants", R"({"displayId":"tv1/main"})", {401, 200, 403, 403, 403, 401}},
      {"GET", "/api/cast/grants/active?displayId=tv1/main", "", {401, 200, 403, 200, 200, 401}},
      {"DELETE", "/api/cast/grants/nope", "", {401, 404, 403, 403, 403, 401}},
      {"GET", "/api/cast/grants/nope", "", {401, 404, 404, 404, 404, 401}},
      {"POST", "/api/cast/grants/nope/renew", "", {401, 404, 403, 403, 403, 401}},
      {"DELETE", "/api/cast/grants/", "", {401, 404, 403, 403, 403, 401}},
      {"DELETE", "/api/cast/grants", "", {401, 404, 404, 404, 404, 401}},
      {"GET", "/api/cast/consent", "", {401, 200, 200, 200, 200, 401}},
      {"POST", "/api/cast/consent", "{}", {401, 200, 403, 403, 403, 401}},
      {"GET", "/api/cast/displays", "", {401, 200, 200, 200, 200, 401}},
      {"POST", "/api/cast/displays", R"({"id":"tv2/main","name":"TV"})", {401, 200, 200, 403, 403, 401}},
      {"GET", "/api/cast/sessions", "", {401, 200, 200, 200, 200, 401}},
      {"POST", "/api/cast/sessions", kPages, {401, 200, 401, 401, 200, 401}},
      {"POST", "/api/cast/render", R"({"markdown":"# hi","displayId":"tv1/main"})", {401, 200, 403, 403, 403, 401}},
      {"POST", "/api/cast/media", R"({"name":"a.exe","data":"AAAA"})", {401, 415, 401, 401, 415, 401}},
      {"GET", "/api/cast/sessions/s1", "", {401, 200, 200, 200, 403, 401}},
      {"GET", "/api/cast/sessions/s1/document", "", {401, 404, 404, 404, 403, 401}},
      {"GET", "/api/cast/sessions/s1/pages/1", "", {401, 200, 200, 200, 403, 401}},
      {"GET", "/api/cast/sessions/s1/annotations?page=1", "", {401, 200, 200, 200, 403, 401}},
      {"POST", "/api/cast/sessions/s1/annotations", R"({"page":1,"points":[[0.1,0.2]]})", {401, 200, 200, 200, 403, 401}},
      {"DELETE", "/api/cast/sessions/s1/annotations/x", "", {401, 200, 200, 200, 403, 401}},
      {"DELETE", "/api/cast/sessions/s1/annotations?page=1", "", {401, 200, 200, 200, 403, 401}},
      {"POST", "/api/cast/sessions/s1/targets", R"({"targets":["tv1/main"]})", {401, 200, 403, 403, 403, 401}},
      {"POST", "/api/cast/sessions/s1/adopt", "", {401, 200, 403, 200, 403, 401}},
      {"POST", "/api/cast/sessions/s1/control", R"({"op":"ping"})", {401, 200, 200, 200, 403, 401}},
      {"POST", "/api/cast/sessions//control", R"({"op":"ping"})", {401, 404, 404, 404, 404, 401}},
      {"POST", "//control", R"({"op":"ping"})", {401, 404, 404, 404, 404, 401}},
      {"GET", "/api/cast/health/", "", {401, 404, 404, 404, 404, 401}},
      {"GET", "/api/cast/grants/claim", "", {401, 404, 404, 404, 404, 401}},
      {"PUT", "/api/cast/sessions", "", {401, 404, 404, 404, 404, 401}},
      {"OPTIONS", "/api/cast/health", "", {401, 404, 404, 404, 404, 401}},
      {"POST", "/api/cast/sessions/abc/annotations/x", "{}", {401, 404, 404, 404, 404, 401}},
      {"GET", "/api/cast/nothing", "", {401, 404, 404, 404, 404, 401}},
  };
  for (const auto& row : rows) {
    for (int c = 0; c < kCredCount; ++c) {
      ServerFixture f;
      auto r = f.call(row.method, row.target, row.body, header_for(f, static_cast<Cred>(c)));
      EXPECT_EQ(r.status, row.status[c]) << row.method << " " << row.target << " as " << kCredNames[c] << ": " << r.body;
      EXPECT_EQ(r.header("Content-Type").value_or(""), row.target.find("/pages/") != std::string::npos && r.status == 200
                                                           ? "image/png"
                                                           : "application/json");
      if (r.status == 401) {
        EXPECT_EQ(r.body, R"({"error":"unauthorized"})");
      }
      if (r.status == 404 && row.target.find("nothing") != std::string::npos) {
        EXPECT_EQ(r.body, R"({"error":"not_found"})");
      }
    }
  }
}

// A refused upload's message is the text the phone and guest pages show, one per refusal.
TEST(CastRouteTable, UploadRefusalsAreWordedForThePages) {
  namespace cast = veknative::cast;
  using K = cast::IngestErrorKind;
  using P = cast::IngestProblem;
  struct Case {
    cast::IngestError error;
    std::string text;
  } cases[] = {
      {{K::Corrupt, P::EmptyFile}, "文件是空的"},
      {{K::Unsupported, P::TooLarge, {}, {}, 256}, "文件太大（上限 256 MiB）"},
      {{K::Corrupt, P::NoText}, "文件里没有可投的文字"},
      {{K::Corrupt, P::PictureUnreadable, {}, "bad header"}, "图片解不开：bad header"},
      {{K::ConversionFailed, P::PictureEncodeFailed, {}, "out of memory"}, "图片编码失败：out of memory"},
      {{K::NeedsConverter, P::MissingConverter, "pdftoppm"}, "这台电脑缺少 pdftoppm：安装 poppler-utils（提供 pdftoppm）后重试"},
      {{K::NeedsConverter, P::MissingConverter, "soffice"}, "这台电脑缺少 soffice：安装 LibreOffice（提供 soffice）后重试"},
      {{K::ConversionFailed, P::ToolCannotStart, "soffice", "Permission denied"}, "soffice 无法启动：Permission denied"},
      {{K::ConversionFailed, P::ToolTimedOut, "pdftoppm", {}, 180}, "pdftoppm 超时（180 秒）"},
      {{K::ConversionFailed, P::OfficeFailed}, "office 转 PDF 失败（文件可能损坏或格式不支持）"},
      {{K::ConversionFailed, P::OfficeMadeNoPdf}, "soffice 没有产出 PDF（文档可能受密码保护）"},
      {{K::ConversionFailed, P::PdfRenderFailed, {}, "Syntax Error"}, "PDF 渲染失败：Syntax Error"},
      {{K::Corrupt, P::PdfHasNoPages}, "PDF 里没有可显示的页面"},
      {{K::ConversionFailed, P::WorkFiles, {}, "read pdf pages"}, "read pdf pages"},
  };
  for (const auto& c : cases) EXPECT_EQ(veknative::cast_server::upload_refusal_text(c.error), c.text);
  const std::string refused = veknative::cast_server::upload_refusal_text({K::Unsupported, P::UnsupportedType});
  EXPECT_EQ(refused.rfind("不支持这个类型；可投：图片 png jpg jpeg webp gif bmp tif tiff / PDF pdf / ", 0), 0u);
  EXPECT_TRUE(refused.ends_with(" / 视频 mp4 m4v mov webm mkv avi wmv flv ts mpg mpeg"));
}

TEST(CastRouteTable, RepliesListTheirKeysInByteOrder) {
  ServerFixture f;
  EXPECT_EQ(f.call("GET", "/api/cast/health").body, R"({"ok":true})");
  EXPECT_EQ(f.as(f.owner, "GET", "/api/cast/consent").body, R"({"acceptUntil":0,"acceptWhileLocked":false,"pending":0})");
  auto session = f.as(f.owner, "GET", "/api/cast/sessions/s1").body;
  auto at = [&](const char* key) { return session.find(std::string("\"") + key + "\""); };
  EXPECT_LT(at("blackout"), at("controller"));
  EXPECT_LT(at("createdAt"), at("deck"));
  EXPECT_LT(at("targets"), at("updatedAt"));
  EXPECT_LT(at("updatedAt"), at("version"));
}

TEST(CastRouteTable, AuthorizationFormsThatAreRefused) {
  ServerFixture f;
  const std::vector<std::string> values = {"bearer " + f.owner, "Bearer  " + f.owner, "Bearer " + f.owner + "\xc3\xa9",
                                           "Bearer ", "Bearer", "Basic " + f.owner, f.owner};
  for (const auto& v : values)
    EXPECT_EQ(f.call("GET", "/api/cast/sessions", "", v).status, 401) << v;
  EXPECT_EQ(f.call("GET", "/api/cast/sessions", "", "Bearer " + f.owner).status, 200);
}

std::size_t session_count(const ServerFixture& f) {
  auto file = veknative::cast::load_sessions(f.state.sessions);
  return file ? file->sessions.size() : 0;
}

std::string pages_body(std::size_t n, const std::string& page = kTinyPngBase64, const std::string& extra = "") {
  std::string body = R"({"pages":[)";
  for (std::size_t i = 0; i < n; ++i) body += (i ? ",\"" : "\"") + page + "\"";
  return body + "]" + extra + "}";
}

TEST(CastRouteTable, BadBodiesAreRefusedAndStoreNothing) {
  std::string big_page(veknative::cast_server::base64_size(12'582'913), 'A');
  std::string exact_page(veknative::cast_server::base64_size(12'582'912), 'A');
  struct Case {
    const char* name;
    bool guest;
    std::string target;
    std::string body;
    int status;
    std::string error;  // empty: any text
  };
  const std::vector<Case> cases = {
      {"json then text", false, "/api/cast/sessions", pages_body(1) + "x", 400, ""},
      {"duplicate key", false, "/api/cast/sessions", R"({"pages":[],"pages":[")" + kTinyPngBase64 + R"("]})", 400, ""},
      {"no pages", false, "/api/cast/sessions", pages_body(0), 400, "pages are required"},
      {"51 pages", false, "/api/cast/sessions", pages_body(51), 400, "too_many_pages"},
      {"6 pages as a guest", true, "/api/cast/sessions", pages_body(6), 400, "too_many_pages"},
      {"a page one byte too large", false, "/api/cast/sessions", pages_body(1, big_page), 413, "page_too_large"},
      {"unpadded base64", false, "/api/cast/sessions",
       pages_body(1, kTinyPngBase64.substr(0, kTinyPngBase64.size() - 2)), 400, "pages must be base64"},
      {"displayId x", false, "/api/cast/sessions", pages_body(1, kTinyPngBase64, R"(,"displayId":"x")"), 400,
       "displayId must look like <device>/<slot>"},
      {"displayId /x", false, "/api/cast/sessions", pages_body(1, kTinyPngBase64, R"(,"displayId":"/x")"), 400,
       "displayId must look like <device>/<slot>"},
      {"markdown 4 MiB + 1", false, "/api/cast/render",
       R"({"markdown":")" + std::string(4'194'304 - 14, 'a') + "\"}", 413, "too_large"},
      {"blank markdown", false, "/api/cast/render", R"({"markdown":" \n\t "})", 400, "没有可投的内容"},
      {"control of 65,537 bytes", false, "/api/cast/sessions/s1/control",
       R"({"op":"ping"})" + std::string(65'537 - 13, ' '), 413, "payload_too_large"},
      {"control without page", false, "/api/cast/sessions/s1/control", R"({"op":"page"})", 400, ""},
      {"bytes that are not UTF-8", false, "/api/cast/sessions/s1/annotations",
       "{\"page\":1,\"points\":[[0.1,0.2],\xc7,-1]]}", 400, ""},
      {"media not base64", false, "/api/cast/media", R"({"name":"a.png","data":"@@@@"})", 400, "data must be base64"},
  };
  for (const auto& c : cases) {
    ServerFixture f;
    auto before = session_count(f);
    auto r = f.as(c.guest ? f.guest_token : f.owner, "POST", c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.substr(0, 200);
    EXPECT_TRUE(ServerFixture::json(r).contains("error")) << c.name << ": " << r.body.substr(0, 200);
    if (!c.error.empty()) {
      EXPECT_EQ(ServerFixture::json(r).value("error", ""), c.error) << c.name;
    }
    EXPECT_EQ(session_count(f), before) << c.name;
  }
  // The edges themselves pass: a control body of exactly 65,536 bytes and a page of 12 MiB.
  ServerFixture f;
  EXPECT_EQ(f.as(f.owner, "POST", "/api/cast/sessions/s1/control", R"({"op":"ping"})" + std::string(65'536 - 13, ' ')).status, 200);
  EXPECT_EQ(f.as(f.owner, "POST", "/api/cast/sessions", pages_body(1, exact_page)).status, 200);
}

// A cast without a title is titled "投屏", an empty title stays empty: pages and markdown alike, in
// the session and in the deck the receiver reads.
TEST(CastRouteTable, CastsWithoutATitleAreTitledAndAnEmptyTitleStays) {
  struct Case {
    const char* route;
    std::string body;
    std::string title;
  };
  const std::string md = R"({"markdown":"# Hi\n\nOne.","displayId":"tv2/main")";
  const std::vector<Case> cases = {
      {"/api/cast/sessions", pages_body(1, kTinyPngBase64, R"(,"displayId":"tv2/main")"), "投屏"},
      {"/api/cast/sessions", pages_body(1, kTinyPngBase64, R"(,"displayId":"tv2/main","title":"")"), ""},
      {"/api/cast/sessions", pages_body(1, kTinyPngBase64, R"(,"displayId":"tv2/main","title":"Q3")"), "Q3"},
      {"/api/cast/render", md + "}", "投屏"},
      {"/api/cast/render", md + R"(,"title":""})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.body.substr(c.body.size() - 40));
    ServerFixture f;
    auto r = f.as(f.owner, "POST", c.route, c.body);
    ASSERT_EQ(r.status, 200) << r.body;
    auto session = ServerFixture::json(r)["session"];
    EXPECT_EQ(session["deck"]["title"], c.title);
    if (std::string(c.route) == "/api/cast/sessions") {
      auto deck = veknative::cast::load_deck(f.root.cast(), session["id"].get<std::string>());
      ASSERT_TRUE(deck.has_value());
      EXPECT_EQ(deck->title, c.title);
    }
  }
}

TEST(CastRouteTable, OversizedDeclaredBodiesAreRefusedFromTheHead) {
  ServerFixture f;
  struct Case {
    std::optional<std::string> auth;
    const char* target;
    std::size_t length;
    int status;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "/api/devices/qr", std::size_t(1) << 30, 413},
      {std::nullopt, "/api/cast/grants/claim", 65'537, 413},
      {std::nullopt, "/api/cast/media", 10, 401},
      {"Bearer " + f.device_token, "/api/cast/render", 10, 403},
      {"Bearer " + f.owner, "/api/cast/sessions/s1/control", 65'537, 413},
      {"Bearer " + f.owner, "/api/cast/render", 4'194'305, 413},
      {"Bearer " + f.guest_token, "/api/cast/sessions", veknative::cast_server::kGuestPagesBody + 1, 413},
      {"Bearer " + f.owner, "/api/cast/sessions", veknative::cast_server::kGuestPagesBody + 1, 0},
  };
  for (const auto& c : cases) {
    veknative::net::Request head;
    head.method = "POST";
    head.target = c.target;
    head.headers.emplace_back("Content-Length", std::to_string(c.length));
    head.headers.emplace_back("Content-Type", "application/json");
    if (c.auth) head.headers.emplace_back("Authorization", *c.auth);
    auto d = veknative::cast_server::check_cast_head(head, f.state);
    EXPECT_EQ(d.refuse ? d.refuse->status : 0, c.status) << c.target << " " << c.length;
  }
  // A length of more digits than a count holds is past every limit.
  for (const char* length : {"18446744073709551616", "0099999999999999999999999"}) {
    veknative::net::Request head;
    head.method = "POST";
    head.target = "/api/cast/render";
    head.headers = {{"Content-Length", length}, {"Content-Type", "application/json"}, {"Authorization", "Bearer " + f.owner}};
    auto d = veknative::cast_server::check_cast_head(head, f.state);
    EXPECT_EQ(d.refuse ? d.refuse->status : 0, 413) << length;
  }
}

TEST(CastRouteTable, IdsThatWouldLeaveTheCastFolderNeverReachIt) {
  ServerFixture f;
  std::ofstream(f.root.tmp.path / "secret.png") << "secret";
  for (const char* target : {"/api/cast/sessions/../pages/1", "/api/cast/sessions/..%2F..%2Fsecret/pages/1",
                             "/api/cast/sessions/a/b/pages/1", "/api/cast/sessions/%2e%2e/document",
                             "/api/cast/sessions/../document", "/api/cast/sessions/./pages/1"}) {
    auto r = f.as(f.owner, "GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
  }
}

// Each store made unreadable: the route answers 500 {"error":"internal"}, never the file's text,
// and the server writes exactly one warning about it.
TEST(CastRouteTable, AStoreThatCannotBeReadAnswersInternalWithOneWarning) {
  struct Case {
    std::filesystem::path veknative::cast_server::CastServerState::*store;
    const char* method;
    std::string target;
    std::string body;
  };
  const std::vector<Case> cases = {
      {&veknative::cast_server::CastServerState::grants, "GET", "/api/cast/grants", ""},
      {&veknative::cast_server::CastServerState::devices, "GET", "/api/devices", ""},
      {&veknative::cast_server::CastServerState::annotations, "GET", "/api/cast/sessions/s1/annotations?page=1", ""},
      {nullptr, "GET", "/api/cast/sessions", ""},
      {nullptr, "POST", "/api/cast/sessions/s1/control", R"({"op":"page","page":1})"},
      // A sound registration whose registry does not read is the store's failure, not the caller's.
      {&veknative::cast_server::CastServerState::displays, "POST", "/api/cast/displays", R"({"id":"tv2/main","name":"TV"})"},
  };
  for (const auto& c : cases) {
    ServerFixture f;
    auto path = c.store ? f.state.*c.store : f.state.sessions.path;
    std::ofstream(path, std::ios::trunc) << "{\"secret\": 1, \"secret\": 2}";
    vektest::LogCapture log({"VEKNative::cast::server"}, std::nullopt, "%l %v");
    auto r = f.as(f.owner, c.method, c.target, c.body);
    const std::string lines = log.text();
    EXPECT_EQ(r.status, 500) << c.target;
    EXPECT_EQ(r.body, R"({"error":"internal"})") << c.target;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << c.target << ": " << lines;
    EXPECT_EQ(lines.rfind("warning ", 0), 0u) << lines;
    EXPECT_NE(lines.find(path.filename().string()), std::string::npos) << lines;
  }
}

// A store write refused for want of room (the disk full, the quota used up) is answered as such,
// with the write's error in the log; any other failure stays a bare "internal".
TEST(CastRouteTable, AFullDiskIsSaidToBeFull) {
  using veknative::cast_server::reply_internal_error;
  for (int e : {ENOSPC, EDQUOT}) {
    const auto r = reply_internal_error(veknative::Error("write /c/cast/sessions.json", {std::strerror(e)}));
    EXPECT_EQ(r.status, 507) << e;
    EXPECT_EQ(r.body, R"({"error":"disk_full","message":"the disk is full: no room to store the change"})");
  }
  const auto other = reply_internal_error(veknative::Error("write /c/cast/sessions.json", {std::strerror(EIO)}));
  EXPECT_EQ(other.status, 500);
  EXPECT_EQ(other.body, R"({"error":"internal"})");
}

}  // namespace

namespace {

TEST(CastRouteTable, PageNumbersAndPictureTypes) {
  ServerFixture f;
  namespace cast = veknative::cast;
  cast::Deck deck;
  deck.id = "s2";
  for (auto [index, file] : {std::pair{7u, "pages/page.JPG"}, std::pair{8u, "pages/page.jpeg"}, std::pair{9u, "pages/gone.png"}}) {
    cast::Slide s;
    s.index = index;
    s.file = file;
    deck.pages.push_back(s);
  }
  ASSERT_TRUE(cast::write_deck(f.root.cast(), "s2", deck, {{"pages/page.JPG", "j"}, {"pages/page.jpeg", "k"}}));
  struct Case {
    const char* page;
    int status;
    std::string type_or_error;
  };
  for (const Case& c : {Case{"007", 200, "image/png"}, Case{"+7", 200, "image/png"}, Case{"8", 200, "image/jpeg"},
                        Case{"-1", 400, "page must be a number"}, Case{"", 400, "page must be a number"},
                        Case{"x", 400, "page must be a number"}, Case{"4294967296", 400, "page must be a number"},
                        Case{"9", 404, "missing_page"}, Case{"1", 404, "missing_page"}}) {
    auto r = f.as(f.owner, "GET", std::string("/api/cast/sessions/s2/pages/") + c.page);
    EXPECT_EQ(r.status, c.status) << c.page;
    if (c.status == 200) {
      EXPECT_EQ(r.header("Content-Type").value_or(""), c.type_or_error) << c.page;
      EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-store");
    } else {
      EXPECT_EQ(ServerFixture::json(r)["error"], c.type_or_error) << c.page;
    }
  }
}

// Behind the LAN gateway and the relay link every caller comes from this computer's address: the
// wrong-code lockouts count against the caller they name, only with this process's key.
TEST(CastCaller, TheLockoutKeyIsTheForwardersCallerOnlyWithTheKey) {
  ServerFixture f;
  const std::string key = veknative::cast_server::caller_key(f.state.token);
  ASSERT_EQ(key.size(), 64u);
  EXPECT_NE(key, veknative::cast_server::caller_key(f.state.token + "x"));
  struct Case {
    std::optional<std::string> header;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1"},
      {key + " lan/192.168.1.20", "lan/192.168.1.20"},
      {key + " relay", "relay"},
      {key.substr(1) + "0 lan/10.0.0.9", "127.0.0.1"},  // a wrong key
      {key.substr(0, 63) + " lan/10.0.0.9", "127.0.0.1"},  // a key one short
      {"x lan/10.0.0.9", "127.0.0.1"},
      {key, "127.0.0.1"},
      {key + " ", "127.0.0.1"},
      {key + " " + std::string(300, 'a'), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("<none>").substr(0, 80));
    veknative::net::Request r;
    r.peer_address = "127.0.0.1";
    if (c.header) r.headers.emplace_back("X-VEK-Caller", *c.header);
    EXPECT_EQ(veknative::cast_server::lockout_key(r, f.state), c.expected);
  }
  // Five wrong user codes from one phone behind the gateway lock that phone out, not the next one.
  auto approve = [&](const std::string& phone) {
    veknative::net::Request r;
    r.method = "POST";
    r.target = "/api/devices/approve";
    r.body = R"({"userCode":"000000"})";
    r.peer_address = "127.0.0.1";
    r.headers = {{"Authorization", "Bearer " + f.owner}, {"Content-Type", "application/json"},
                 {"Content-Length", std::to_string(r.body.size())}, {"X-VEK-Caller", key + " lan/" + phone}};
    return veknative::cast_server::route_cast_request_now(std::move(r), f.state).status;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(approve("192.168.1.20"), 404);
  EXPECT_EQ(approve("192.168.1.20"), 429);
  EXPECT_EQ(approve("192.168.1.21"), 404);
}

}  // namespace
