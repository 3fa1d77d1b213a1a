// Session export into the downloads folder and the cloud artifact test.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "protocol/command_table.hpp"
#include "protocol/helpers.hpp"
#include "temp_folder.hpp"

namespace veknative::protocol::testing {
namespace {

namespace fs = std::filesystem;
using fakes::HttpReply;

struct TempHome {
  TempHome() {
    if (const char* h = std::getenv("HOME")) saved = h;
    ::setenv("HOME", dir.c_str(), 1);
  }
  ~TempHome() {
    if (saved) ::setenv("HOME", saved->c_str(), 1);
    else ::unsetenv("HOME");
  }
  vektest::TempFolder dir{"vek-export-"};
  std::optional<std::string> saved;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SessionExport, NamesCountersAndBytes) {
  TempHome home;
  FakeHost host;
  CommandRun c(host);
  const fs::path downloads = home.dir / "Downloads";
  struct Case {
    std::string id;
    std::string name;
  };
  const std::vector<Case> cases{
      {"ses_01-HX/9zz", "vek-session-ses01HX9zz.zip"},
      {"abcdefghijkl-mnop", "vek-session-abcdefghijkl.zip"},
      {"abcdefghijklXYZ", "vek-session-abcdefghijkl-1.zip"},
      {"abcdefghijkl", "vek-session-abcdefghijkl-2.zip"},
      {"--__//", "vek-session-.zip"},
  };
  for (const auto& k : cases) {
    auto events = c.events_of(cmd::ExportSession{k.id});
    EXPECT_EQ(events, std::vector<std::string>{text(ev::SessionExported{(downloads / k.name).string()})}) << k.id;
    EXPECT_EQ(read_file(downloads / k.name), std::string("PK\x03\x04 fake export", 17));
  }
  c.events_of(cmd::ExportSession{"a&b= c#d"});
  EXPECT_EQ(host.requests_to("/api/session.export").back().target,
            "/api/session.export?sessionId=a%26b%3D%20c%23d&includeDescendants=false");
  // Only the finished files: no temporary leftovers.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(downloads)) {
    ++files;
    EXPECT_EQ(e.path().filename().string().rfind("vek-session-", 0), 0u) << e.path();
  }
  EXPECT_EQ(files, cases.size() + 1);
}

TEST(SessionExport, FailuresLeaveNoFile) {
  TempHome home;
  FakeHost host;
  host.on_http("/api/session.export", HttpReply{404, {}, "no"});
  CommandRun c(host);
  EXPECT_EQ(c.events_of(cmd::ExportSession{"s1"}),
            std::vector<std::string>{text(ev::Error{"session.export", "session export failed", "HTTP 404 Not Found"})});
  host.on_http("/api/session.export", HttpReply{500, {}, "PK partial"});
  EXPECT_EQ(c.events_of(cmd::ExportSession{"s1"}),
            std::vector<std::string>{text(ev::Error{"session.export", "session export failed", "HTTP 500 Internal Server Error"})});
  EXPECT_FALSE(fs::exists(home.dir / "Downloads"));
  // The downloads folder cannot be made: a plain file stands in its place.
  host.on_http("/api/session.export", HttpReply{200, {}, "zip"});
  std::ofstream(home.dir / "Downloads") << "not a folder";
  auto events = c.events_of(cmd::ExportSession{"s1"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(c.all<ev::Error>().back().code, "create export directory");
  EXPECT_EQ(c.all<ev::Error>().back().context, "session.export");
  fs::remove(home.dir / "Downloads");
  // A folder that cannot be written: the write fails and nothing is left behind.
  fs::create_directories(home.dir / "Downloads");
  fs::permissions(home.dir / "Downloads", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    events = c.events_of(cmd::ExportSession{"s1"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(c.all<ev::Error>().back().code, "write session export");
    EXPECT_TRUE(fs::is_empty(home.dir / "Downloads"));
  }
  fs::permissions(home.dir / "Downloads", fs::perms::owner_all);
}

TEST(SessionExport, WithoutHomeTheFolderIsUnderTmp) {
  const char* old = std::getenv("HOME");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("HOME");
  EXPECT_EQ(downloads_folder(), "/tmp/Downloads");
  ::setenv("HOME", "/home/\xFF\xFE", 1);  // not valid text
  EXPECT_EQ(downloads_folder(), "/tmp/Downloads");
  if (saved) ::setenv("HOME", saved->c_str(), 1);
}

TEST(CloudArtifactTest, OutcomesBecomeOkAndDetail) {
  struct Case {
    HttpReply reply;
    bool ok;
    std::string detail;
  };
  const std::vector<Case> cases{
      {{200, {}, R"({"ok":true,"detail":"bucket reachable"})"}, true, "bucket reachable"},
      {{200, {}, R"({"ok":"yes","detail":7})"}, false, ""},
      {{200, {}, "  plain text \n"}, false, "response is not JSON: plain text"},
      {{400, {}, R"({"error":{"code":"s3/denied","message":"access denied"}})"}, false, "s3/denied: access denied"},
      {{502, {}, R"({"error":{"code":""}})"}, false, "request failed"},
      {{500, {}, " oops "}, false, "HTTP 500 Internal Server Error: oops"},
      {{200, {}, R"({"ok":true})"}, true, ""},
      {{500, {}, R"({"error":{"message":"bucket missing"}})"}, false, "bucket missing"},
      {{500, {}, R"({"error":{"code":5,"message":"m"}})"}, false, "m"},
      {{500, {}, "{}"}, false, "request failed"},
      {{502, {}, "Bad gateway page"}, false, "HTTP 502 Bad Gateway: Bad gateway page"},
      // Unicode white space around the body is trimmed before it is read as JSON.
      {{200, {}, "\xC2\xA0{\"ok\":true,\"detail\":\"d\"}\xE3\x80\x80"}, true, "d"},
      // The body is read as UTF-8 whatever its declared charset; bad bytes become U+FFFD.
      {{200, {{"Content-Type", "text/plain; charset=iso-8859-1"}}, "caf\xE9"}, false, "response is not JSON: caf\xEF\xBF\xBD"},
  };
  FakeHost host;
  std::size_t i = 0;
  host.on_http("/api/cloud-artifact/test", [&](const fakes::RecordedRequest&) { return cases[i].reply; });
  CommandRun c(host);
  for (; i < cases.size(); ++i) {
    EXPECT_EQ(c.events_of(cmd::TestCloudArtifact{{{"bucket", "b"}, {"region", "r"}}}),
              std::vector<std::string>{text(ev::CloudArtifactTested{cases[i].ok, cases[i].detail})})
        << cases[i].reply.body;
  }
  auto sent = host.requests_to("/api/cloud-artifact/test").at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"({"config":{"bucket":"b","region":"r"}})");
  EXPECT_TRUE(sent.header("Cookie"));
}

}  // namespace
}  // namespace veknative::protocol::testing
