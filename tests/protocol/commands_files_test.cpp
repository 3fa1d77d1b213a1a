// Workspace files, the file route with its redirects, and the desktop facts.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include <unistd.h>

#include "protocol/command_table.hpp"
#include "protocol/helpers.hpp"

namespace veknative::protocol::testing {
namespace {

using fakes::HttpReply;

TEST(FileCommands, ListAndReadTable) {
  const json listing{{"path", "/elsewhere"}, {"entries", json::array({{{"name", "a"}, {"type", "file"}, {"size", 3}}})}, {"truncated", true}};
  auto read = vek::wire::read_workspace_directory_listing(listing);
  ASSERT_TRUE(read) << read.error();
  const json file{{"absolutePath", "/w/a"}, {"text", "x"}, {"lines", 1}, {"eof", true}};
  auto file_text = vek::wire::read_workspace_file_text(file);
  ASSERT_TRUE(file_text) << file_text.error();
  run_table({
      {cmd::ListDirectory{"s1", "src"}, "workspaceFiles/list", RpcReply::ok(listing),
       R"({"path":"src","workspaceFileScopeId":"s1"})", {text(ev::WorkspaceDirectoryLoaded{"src", read->entries, true})}},
      {cmd::ListExplorerDirectory{"s1", "src"}, "workspaceFiles/list", RpcReply::ok(listing),
       R"({"path":"src","workspaceFileScopeId":"s1"})", {text(ev::ExplorerDirectoryLoaded{"src", read->entries, true})}},
      {cmd::ListDirectory{"s1", "x"}, "workspaceFiles/list", RpcReply::ok("text"),
       R"({"path":"x","workspaceFileScopeId":"s1"})", {text(ev::WorkspaceDirectoryLoaded{"x", {}, false})}},
      {cmd::ListDirectory{"s1", "a b"}, "workspaceFiles/list", std::nullopt,
       R"({"path":"a b","workspaceFileScopeId":"s1"})", {text(ev::WorkspaceDirectoryLoaded{"a b", {}, false})}},
      {cmd::ListExplorerDirectory{"s1", "x"}, "workspaceFiles/list", RpcReply::error("files/denied", "no"),
       R"({"path":"x","workspaceFileScopeId":"s1"})", {text(ev::Error{"workspaceFiles/list", "files/denied", "no"})}},
      {cmd::ReadWorkspaceFile{"s1", "a"}, "workspaceFiles/read", RpcReply::ok(file),
       R"({"path":"a","range":{"limit":400,"offset":1},"workspaceFileScopeId":"s1"})", {text(ev::WorkspaceFileLoaded{*file_text})}},
      {cmd::ReadWorkspaceFile{"s1", "a"}, "workspaceFiles/read", std::nullopt,
       R"({"path":"a","range":{"limit":400,"offset":1},"workspaceFileScopeId":"s1"})", {text(ev::WorkspaceFileLoaded{{}})}},
      {cmd::ReadFilePage{"s1", "a", 41, 40}, "workspaceFiles/read", RpcReply::ok(file),
       R"({"path":"a","range":{"limit":40.0,"offset":41.0},"workspaceFileScopeId":"s1"})",
       {text(ev::FilePageLoaded{"s1", "a", "/w/a", 41, "x", 1, true, std::nullopt})}},
      {cmd::ReadFilePage{"s1", "a", 1, std::nan("")}, "workspaceFiles/read", RpcReply::ok({{"text", 5}}),
       R"({"path":"a","range":{"limit":null,"offset":1.0},"workspaceFileScopeId":"s1"})",
       {text(ev::FilePageLoaded{"s1", "a", "", 1, "", 0, false, std::nullopt})}},
      {cmd::ReadFilePage{"s1", "a", 1, 2}, "workspaceFiles/read", RpcReply::error("files/gone", "moved"),
       R"({"path":"a","range":{"limit":2.0,"offset":1.0},"workspaceFileScopeId":"s1"})",
       {text(ev::Error{"workspaceFiles/read", "files/gone", "moved"})}},
  });
}

TEST(FileCommands, FileRouteFollowsRedirectsOnTheHostOnly) {
  FakeHost host;
  FakeHost other;
  host.on_http("/api/file", [&](const fakes::RecordedRequest& r) -> HttpReply {
    const std::string p = r.query("path").value_or("");
    if (p == "rel") return {302, {{"Location", "hop/../../r1?n=1"}}, ""};
    if (p == "chain4") return {302, {{"Location", "/r1?n=4"}}, ""};
    if (p == "chain5") return {302, {{"Location", "/r1?n=5"}}, ""};
    if (p == "off") return {302, {{"Location", other.base() + "/api/file?path=a"}}, ""};
    if (p == "noloc") return {301, {}, ""};
    if (p == "fifth-noloc") return {302, {{"Location", "/r2?n=4"}}, ""};
    if (p == "badloc") return {302, {{"Location", "http://[::1"}}, ""};
    if (p == "emptytype") return {200, {{"Content-Type", ""}}, "e"};
    if (p == "missing") return {404, {}, "nope"};
    if (p == "plain") return {200, {}, "abc"};
    if (p == "cap") return {200, {{"Content-Type", "application/pdf"}}, std::string(16u * 1024 * 1024, 'x')};
    if (p == "over") return {200, {}, std::string(16u * 1024 * 1024 + 1, 'x')};
    return {500, {}, ""};
  });
  // /r1?n=N redirects N-1 more times, then answers.
  host.on_http("/r1", [](const fakes::RecordedRequest& r) -> HttpReply {
    const int n = std::stoi(r.query("n").value_or("1"));
    if (n <= 1) return {200, {{"Content-Type", "text/plain"}}, "final"};
    return {307, {{"Location", "/r1?n=" + std::to_string(n - 1)}}, ""};
  });
  // /r2?n=N redirects N-1 more times, then answers with a redirect that has no Location.
  host.on_http("/r2", [](const fakes::RecordedRequest& r) -> HttpReply {
    const int n = std::stoi(r.query("n").value_or("1"));
    if (n <= 1) return {302, {}, ""};
    return {302, {{"Location", "/r2?n=" + std::to_string(n - 1)}}, ""};
  });
  CommandRun c(host);
  struct Case {
    std::string path;
    std::string event;
  };
  const std::vector<Case> cases{
      {"rel", text(ev::FileBytesLoaded{"rel", "text/plain", "final"})},
      {"chain4", text(ev::FileBytesLoaded{"chain4", "text/plain", "final"})},
      {"chain5", text(ev::Error{"GET /api/file", "request failed", "file route redirected more than 4 times"})},
      {"off", text(ev::Error{"GET /api/file", "request failed", "refused a file redirect off the Host origin"})},
      {"noloc", text(ev::Error{"GET /api/file", "request failed", "file redirect carried no Location"})},
      // The fifth response is a redirect too, but its missing Location is what fails first.
      {"fifth-noloc", text(ev::Error{"GET /api/file", "request failed", "file redirect carried no Location"})},
      {"emptytype", text(ev::FileBytesLoaded{"emptytype", "", "e"})},
      {"missing", text(ev::Error{"GET /api/file", "", "HTTP 404 Not Found"})},
      {"plain", text(ev::FileBytesLoaded{"plain", "application/octet-stream", "abc"})},
      {"over", text(ev::Error{"GET /api/file", "", "file exceeds 16 MiB"})},
  };
  for (const auto& k : cases) {
    auto events = c.events_of(cmd::FetchFile{k.path});
    EXPECT_EQ(events, std::vector<std::string>{k.event}) << k.path;
  }
  EXPECT_TRUE(other.requests_to("/api/file").empty());
  EXPECT_EQ(host.requests_to("/r2").size(), 4u);  // with the first request: five in all
  // A Location that is no URL reference: "request failed", the text names the value.
  c.events_of(cmd::FetchFile{"badloc"});
  auto bad = c.all<ev::Error>().back();
  EXPECT_EQ(bad.code, "request failed");
  EXPECT_EQ(bad.message.rfind("resolve file redirect http://[::1: ", 0), 0u) << bad.message;
  // Exactly 16 MiB is delivered whole.
  c.events_of(cmd::FetchFile{"cap"});
  auto loaded = c.all<ev::FileBytesLoaded>().back();
  EXPECT_EQ(loaded.path, "cap");
  EXPECT_EQ(loaded.media_type, "application/pdf");
  EXPECT_EQ(loaded.bytes.size(), 16u * 1024 * 1024);
  // The query is form-encoded and every hop carries the cookie.
  c.events_of(cmd::FetchFile{"a b&c"});
  auto sent = host.requests_to("/api/file").back();
  EXPECT_EQ(sent.target, "/api/file?path=a+b%26c");
  for (const auto& r : host.requests_to("/r1")) EXPECT_TRUE(r.header("Cookie"));
}

TEST(FileCommands, FileRouteRefusesAnotherPortOfTheSameHost) {
  FakeHost host;
  host.on_http("/api/file", [](const fakes::RecordedRequest&) -> HttpReply {
    return {302, {{"Location", "http://127.0.0.1:1/api/file"}}, ""};
  });
  CommandRun c(host);
  EXPECT_EQ(c.events_of(cmd::FetchFile{"x"}),
            std::vector<std::string>{text(ev::Error{"GET /api/file", "request failed", "refused a file redirect off the Host origin"})});
}

TEST(FileCommands, WatchingAgainCancelsThePreviousWatchFirst) {
  FakeHost host;
  CommandRun c(host);
  EXPECT_TRUE(c.events_of(cmd::UnwatchDirectory{}).empty());  // nothing open: nothing sent
  EXPECT_TRUE(c.events_of(cmd::WatchDirectory{"s1", "src"}).empty());
  EXPECT_TRUE(c.events_of(cmd::WatchDirectory{"s1", "docs"}).empty());
  std::vector<json> frames;
  ASSERT_TRUE(host.wait_until([&] {
    frames.clear();
    for (const auto& f : host.mux_frames())
      if (f.frame.value("streamId", "").rfind("watch-", 0) == 0) frames.push_back(f.frame);
    return frames.size() >= 3;
  }));
  ASSERT_EQ(frames.size(), 3u);
  const std::string first = frames[0]["streamId"], second = frames[2]["streamId"];
  EXPECT_NE(first, second);
  EXPECT_EQ(frames[0], json({{"type", "open"}, {"streamId", first}, {"endpoint", "workspaceFiles/changes"},
                             {"payload", {{"args", {{"path", "src"}, {"workspaceFileScopeId", "s1"}}}}}}));
  EXPECT_EQ(frames[1], json({{"type", "cancel"}, {"streamId", first}}));
  EXPECT_EQ(frames[2]["type"], "open");
  EXPECT_EQ(frames[2]["payload"]["args"]["path"], "docs");
}

struct EnvGuard {
  EnvGuard(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) saved = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    if (saved) ::setenv(name, saved->c_str(), 1);
    else ::unsetenv(name);
  }
  const char* name;
  std::optional<std::string> saved;
};

TEST(DesktopCapabilities, FactsFromTheHostAndThisMachine) {
  EnvGuard host_name("HOSTNAME", " Fake-HOST ");
  EnvGuard computer("COMPUTERNAME", nullptr);
  FakeHost host;
  host.queue_rpc("session/canOpenWorkspacePath", RpcReply::ok(true));
  host.queue_rpc("session/canOpenWorkspacePath", RpcReply::ok("true"));
  host.on_http("/api/present.host", HttpReply{200, {}, R"({"name":" fake-host ","fileManager":"  "})"});
  CommandRun c(host);
  {
    EnvGuard local("VEK_NATIVE_LOCAL_FS", "maybe");
    EXPECT_EQ(c.events_of(cmd::LoadDesktopCapabilities{}),
              std::vector<std::string>{text(ev::DesktopCapabilitiesLoaded{true, std::string("fake-host"), std::nullopt, true})});
  }
  {
    EnvGuard local("VEK_NATIVE_LOCAL_FS", " 0 ");
    EXPECT_EQ(c.events_of(cmd::LoadDesktopCapabilities{}),
              std::vector<std::string>{text(ev::DesktopCapabilitiesLoaded{false, std::string("fake-host"), std::nullopt, false})});
  }
  host.on_http("/api/present.host", HttpReply{404, {}, ""});
  {
    EnvGuard local("VEK_NATIVE_LOCAL_FS", nullptr);
    EXPECT_EQ(c.events_of(cmd::LoadDesktopCapabilities{}),
              std::vector<std::string>{text(ev::DesktopCapabilitiesLoaded{false, std::nullopt, std::nullopt, false})});
    EnvGuard forced("VEK_NATIVE_LOCAL_FS", " 1\t");
    EXPECT_TRUE(c.events_of(cmd::LoadDesktopCapabilities{}).at(0).find("is_local: true") != std::string::npos);
  }
}

TEST(DesktopCapabilities, HelperRules) {
  const std::optional<std::string> a("Box"), b("bOX"), longer("Box2");
  EXPECT_TRUE(host_is_local("http://[::1]:4000", a, b));
  EXPECT_TRUE(host_is_local("http://LOCALHOST:4000", a, b));
  EXPECT_TRUE(host_is_local("http://127.0.0.1:4000", a, b));
  EXPECT_FALSE(host_is_local("http://192.168.1.5:4000", a, b));
  EXPECT_FALSE(host_is_local("http://127.0.0.2:4000", a, b));
  EXPECT_FALSE(host_is_local("http://[::2]:4000", a, b));
  EXPECT_TRUE(host_is_local("http://localhost:4000", std::string("\xC2\xA0MyPC "), std::string("MYPC")));
  EXPECT_FALSE(host_is_local("http://localhost:4000", std::string(" "), std::string(" ")));
  EXPECT_FALSE(host_is_local("http://127.0.0.1:4000", a, longer));
  EXPECT_FALSE(host_is_local("http://127.0.0.1:4000", a, std::nullopt));
  EXPECT_FALSE(host_is_local("not a url", a, b));
  EXPECT_EQ(open_path_request("p", false, std::nullopt).dump(), R"({"path":"p"})");
  EXPECT_EQ(open_path_request("p", true, std::string("app")).dump(), R"({"action":"reveal","application":"app","path":"p"})");
  auto fields = present_host_fields(json{{"name", 5}, {"fileManager", " Finder "}});
  EXPECT_FALSE(fields.first);
  EXPECT_EQ(fields.second, std::optional<std::string>("Finder"));
  fields = present_host_fields(json{{"name", "\xE3\x80\x80\t"}});
  EXPECT_FALSE(fields.first);
  EXPECT_FALSE(present_host_fields(json::array({"name"})).first);
  {
    EnvGuard host_name("HOSTNAME", "  ");
    EnvGuard computer("COMPUTERNAME", " MYPC\n");
    EXPECT_EQ(local_host_name(), std::optional<std::string>("MYPC"));
    EnvGuard bad("HOSTNAME", "box\xFF");  // not valid text: the next variable counts
    EXPECT_EQ(local_host_name(), std::optional<std::string>("MYPC"));
    EnvGuard none("COMPUTERNAME", nullptr);
    // Neither variable, as a desktop launcher starts the program: the system's own name.
    char sys[256] = {};
    ASSERT_EQ(::gethostname(sys, sizeof sys - 1), 0);
    if (sys[0] != '\0') {
      EXPECT_EQ(local_host_name(), std::optional<std::string>(sys));
      EXPECT_TRUE(host_is_local("http://127.0.0.1:4000", std::string(sys), local_host_name()));
    }
  }
  for (const char* v : {"yes", "true", "01", ""}) {
    EnvGuard local("VEK_NATIVE_LOCAL_FS", v);
    EXPECT_FALSE(local_fs_override()) << v;
  }
  EXPECT_EQ(attachment_ref_json(AttachmentRef{"i", "m", 1, std::nan(""), 1e300, std::nullopt, std::string("c")}).dump(),
            R"({"attachmentId":"i","bytes":1,"height":9223372036854775807,"mediaType":"m","width":0})");
}

// A Host on this machine's loopback is retried within 2 s; any other within 10 s.
TEST(HostHelpers, ReconnectDelaysAreShortForALoopbackHost) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"http://127.0.0.1:4000", 2000}, {"http://127.3.4.5:4000", 2000}, {"http://[::1]:4000", 2000},
      {"https://LocalHost", 2000},     {"http://192.168.1.9:4000", 10000}, {"https://host.example", 10000},
      {"not a url", 10000},
  };
  for (const auto& [base, max] : cases) {
    const auto policy = reconnect_policy_for(base);
    EXPECT_EQ(policy.base_ms, 500u) << base;
    EXPECT_EQ(policy.max_ms, max) << base;
  }
}

}  // namespace
}  // namespace veknative::protocol::testing
