// The real program as a child process: askpass mode, log sink and filter, window backend
// decision, modes without their subsystem, and the --host-info report against a loopback registry.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_http.hpp"
#include "startup/reports.hpp"
#include "process.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

fs::path fresh_dir(const std::string& name) { return vektest::fresh_dir("vek-startup-", name); }

using vektest::slurp;

int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

const std::string kWaylandWarn = "window backend: native Wayland (DISPLAY is unset, XWayland unavailable)";
const std::string kX11Info = "window backend: X11/XWayland (file drag-and-drop enabled)";
const std::string kWaylandAsked = "window backend: native Wayland (--wayland)";

// A display name that names no X server on this machine: the first number from a high one up
// whose socket and lock file are both absent (":1" may well be a real server here).
const std::string kNoDisplay = [] {
  for (int n = 32687;; ++n) {
    const std::string num = std::to_string(n);
    if (!fs::exists("/tmp/.X11-unix/X" + num) && !fs::exists("/tmp/.X" + num + "-lock")) return ":" + num;
  }
}();

}  // namespace

TEST(Askpass, AnswersFromTheEnvironmentOnly) {
  struct Case {
    const char* name;
    Args args;
    Env env;
    std::string out;
  };
  const Env creds = {{"VEK_GIT_ASKPASS_USERNAME", "alice"}, {"VEK_GIT_ASKPASS_PASSWORD", "s3cret"}};
  auto with = [&](Env extra) {
    Env e = creds;
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  };
  const std::vector<Case> cases = {
      {"username prompt", {"Username for 'https://example.com': "}, with({{"VEK_GIT_ASKPASS_MODE", "1"}}), "alice\n"},
      {"mode value 0 still selects", {"Username for 'x'"}, with({{"VEK_GIT_ASKPASS_MODE", "0"}}), "alice\n"},
      {"empty mode value still selects", {"USERNAME"}, with({{"VEK_GIT_ASKPASS_MODE", ""}}), "alice\n"},
      {"mixed case", {"Enter UsErNaMe:"}, with({{"VEK_GIT_ASKPASS_MODE", ""}}), "alice\n"},
      {"password prompt", {"Password for 'https://alice@example.com': "}, with({{"VEK_GIT_ASKPASS_MODE", ""}}), "s3cret\n"},
      {"no prompt answers the password", {}, with({{"VEK_GIT_ASKPASS_MODE", ""}}), "s3cret\n"},
      {"options are not parsed", {"--bogus"}, with({{"VEK_GIT_ASKPASS_MODE", ""}}), "s3cret\n"},
      {"absent user name gives an empty line", {"Username:"},
       {{"VEK_GIT_ASKPASS_MODE", ""}, {"VEK_GIT_ASKPASS_PASSWORD", "pw"}}, "\n"},
      {"absent password gives an empty line", {"Password:"}, {{"VEK_GIT_ASKPASS_MODE", ""}}, "\n"},
      {"flag form reads the prompt after the flag", {"--git-askpass", "Username for x"}, creds, "alice\n"},
      {"flag form password", {"--git-askpass", "Password for x"}, creds, "s3cret\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = vektest::run_veknative(c.args, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(LogSink, StdoutByDefaultStderrInBackground) {
  // No DISPLAY: the backend decision logs one warning, which the default "warn" filter lets pass.
  auto window = vektest::run_veknative({}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(window.status, 1);
  EXPECT_EQ(count(window.out, kWaylandWarn), 1);
  EXPECT_EQ(window.out.find('\x1b'), std::string::npos) << "no colour codes into a pipe";
  EXPECT_EQ(window.err, "Error: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n");

  auto background = vektest::run_veknative({"--background"}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(background.status, 1);
  EXPECT_EQ(background.out, "");
  EXPECT_EQ(count(background.err, kWaylandWarn), 1);
  EXPECT_NE(background.err.find("Error: --background needs a Host: pass --launch"), std::string::npos) << background.err;
}

TEST(LogSink, ColoursOnlyOnATerminalAndNotWithNoColor) {
  auto tty = vektest::run_veknative_tty({}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(count(tty.out, kWaylandWarn), 1) << tty.out;
  EXPECT_NE(tty.out.find("\x1b["), std::string::npos) << "a terminal gets colour codes";
  auto plain = vektest::run_veknative_tty({}, {{"DISPLAY", std::nullopt}, {"NO_COLOR", "1"}});
  EXPECT_EQ(count(plain.out, kWaylandWarn), 1);
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos);
}

TEST(LogSink, FilterVariableOverridesTheDefaultWhenItParses) {
  struct Case {
    const char* name;
    Args args;
    std::optional<std::string> filter;
    bool info_shown;
  };
  const std::vector<Case> cases = {
      {"default warn hides info", {}, std::nullopt, false},
      {"background defaults to info", {"--background"}, std::nullopt, true},
      {"info filter", {}, "info", true},
      {"target filter", {}, "VEKNative=debug", true},
      {"filter can quiet the background", {"--background"}, "error", false},
      {"invalid filter is ignored", {}, "loud", false},
      {"invalid filter is ignored in background", {"--background"}, "VEKNative=chatty", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = vektest::run_veknative(c.args, {{"DISPLAY", kNoDisplay}, {"SPDLOG_LEVEL", c.filter}});
    EXPECT_EQ(count(r.out + r.err, kX11Info), c.info_shown ? 1 : 0) << r.out << r.err;
  }
}

TEST(LogSink, LogFileIsAppendedAndFallsBackToStderr) {
  const vektest::TempFolder dir("vek-startup-logfile-");
  fs::path log = dir / "nested" / "veknative.log";
  for (int i = 0; i < 2; ++i) {
    auto r = vektest::run_veknative({"--log-file", log.string()}, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n");
  }
  std::string text = slurp(log);
  EXPECT_EQ(count(text, kWaylandWarn), 2) << "appended, not truncated";
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("[VEKNative]"), std::string::npos) << "the target is in the line";

  // The environment fallback names the same file.
  auto env_run = vektest::run_veknative({}, {{"DISPLAY", std::nullopt}, {"VEK_LOG_FILE", log.string()}});
  EXPECT_EQ(env_run.out, "");
  EXPECT_EQ(count(slurp(log), kWaylandWarn), 3);

  // A folder that cannot be created (a regular file stands in the way).
  std::ofstream(dir / "blocker") << "x";
  fs::path bad = dir / "blocker" / "sub" / "veknative.log";
  auto r = vektest::run_veknative({"--log-file", bad.string()}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(count(r.err, "VEKNative: cannot open log file " + bad.string() + ": "), 1) << r.err;
  EXPECT_NE(r.err.find("; falling back to stderr\n"), std::string::npos);
  EXPECT_EQ(count(r.err, kWaylandWarn), 1);
}

TEST(WindowBackend, DecisionTable) {
  struct Case {
    const char* name;
    Args args;
    Env env;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"X display: X11", {}, {{"DISPLAY", kNoDisplay}}, kX11Info},
      {"--wayland asks for Wayland", {"--wayland"}, {{"DISPLAY", kNoDisplay}}, kWaylandAsked},
      {"VEK_X11=1 overrides --wayland", {"--wayland"}, {{"DISPLAY", kNoDisplay}, {"VEK_X11", "1"}}, kX11Info},
      {"VEK_X11=1 without a display", {"--wayland"}, {{"DISPLAY", std::nullopt}, {"VEK_X11", "1"}}, kWaylandWarn},
      {"VEK_X11=0 is like absent", {"--wayland"}, {{"DISPLAY", kNoDisplay}, {"VEK_X11", "0"}}, kWaylandAsked},
      {"empty DISPLAY counts as none", {}, {{"DISPLAY", ""}}, kWaylandWarn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    env["SPDLOG_LEVEL"] = "info";
    auto r = vektest::run_veknative(c.args, env);
    EXPECT_EQ(count(r.out, c.line), 1) << r.out;
  }
}

TEST(Modes, WindowModesWithoutADisplayFailLoudly) {
  struct Case {
    Args args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--display"}, "Error: cannot open the display " + kNoDisplay + "\n"},
      {{"--display", "--display-windowed", "--cast-session", "../x"}, "Error: cannot open the display " + kNoDisplay + "\n"},
      {{"--url", "http://127.0.0.1:1/?token=x"}, "Error: cannot open the display " + kNoDisplay + "\n"},
  };
  for (const auto& c : cases) {
    auto r = vektest::run_veknative(c.args, {{"DISPLAY", kNoDisplay}});
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.error);
  }
}

// A display with an X server listening only on its abstract socket, as the server of the X
// protocol would: it records how many bytes each connection sent before it went or was let go.
class ListeningDisplay {
 public:
  ListeningDisplay() {
    for (int n = 32787; n < 33787 && fd_ < 0; ++n) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(path) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      path.copy(addr.sun_path + 1, path.size());
      const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 8) == 0) {
        fd_ = fd;
        name_ = ":" + std::to_string(n);
      } else {
        ::close(fd);
      }
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~ListeningDisplay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& name() const { return name_; }
  // The bytes each connection sent, in the order they came (read once the serving ends).
  std::vector<std::size_t> sent() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  void serve() {
    while (!stop_ && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Whatever the client sends first (a window sends its setup request at once), then the
      // connection is let go, which ends the window's start.
      std::size_t got = 0;
      pollfd c{client, POLLIN, 0};
      if (::poll(&c, 1, 5000) > 0) {
        char buf[256];
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n > 0) got = static_cast<std::size_t>(n);
      }
      sent_.push_back(got);
      ::close(client);
    }
  }
  int fd_ = -1;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::vector<std::size_t> sent_;
  std::thread thread_;
};

// The check that a display is there opens no connection of its own: an X server busy taking down
// a connection that closed without a word can drop the next one, which is the window's. The first
// connection the server sees is the window's, with its setup request.
TEST(Modes, TheDisplayCheckLeavesTheXServerToTheWindow) {
  ListeningDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no free display number for the listening socket";
  auto r = vektest::run_veknative({"--url", "http://127.0.0.1:1/?token=x"},
                                  {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", std::nullopt}});
  EXPECT_EQ(r.err.find("cannot open the display"), std::string::npos) << r.err;
  const auto sent = display.sent();
  ASSERT_FALSE(sent.empty()) << r.err;
  EXPECT_GT(sent.front(), 0u) << "the first connection to the display sent nothing";
}

// The configuration root holds tokens and digests: a start makes it this user's alone, and
// tightens one an earlier version left readable by others (its files stay as they were).
TEST(Modes, TheConfigurationRootIsTheUsersAlone) {
  const fs::path base = fresh_dir("config-root");
  const fs::path root = base / "veknative";
  const auto mode_of = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  const Env env = {{"DISPLAY", kNoDisplay}, {"VEK_CONFIG_ROOT", base.string()}, {"SPDLOG_LEVEL", "info"}};
  auto fresh = vektest::run_veknative({"--display"}, env);
  EXPECT_EQ(fresh.status, 1) << fresh.err;
  EXPECT_EQ(mode_of(root), 0700u);

  for (unsigned wide : {0755u, 0777u, 0710u}) {
    ASSERT_EQ(::chmod(root.c_str(), wide), 0);
    { std::ofstream(root / "collab.json") << "{}"; }
    ::chmod((root / "collab.json").c_str(), 0600);
    auto again = vektest::run_veknative({"--host-info"}, {{"VEK_CONFIG_ROOT", base.string()}, {"PATH", "/nonexistent"},
                                                          {"VEK_NPM_REGISTRY", "http://127.0.0.1:9"}});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(mode_of(root), 0700u) << std::oct << wide;
    EXPECT_EQ(mode_of(root / "collab.json"), 0600u);
    EXPECT_EQ(vektest::slurp(root / "collab.json"), "{}");
  }
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  auto logged = vektest::run_veknative({"--display"}, env);
  EXPECT_NE(logged.out.find("config root: " + root.string() + " was mode 755, now 0700"), std::string::npos) << logged.out;
  fs::remove_all(base);
}

// A killed window's half-written files in the configuration root and in the preferences' folder
// go at the next start; those of a writer that still runs, and other files, stay.
TEST(Modes, AStartSweepsWhatKilledWritersLeftInTheConfigurationRoot) {
  const fs::path base = fresh_dir("config-sweep");
  const fs::path root = base / "veknative", settings = base / "settings";
  fs::create_directories(root);
  fs::create_directories(settings);
  // A process that no longer runs: a child that ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
  const fs::path gone[] = {root / (".preferences.json." + dead + "-0123456789ab.tmp"), root / (".collab.json." + dead + "-ba9876543210.tmp"),
                           settings / (".preferences.json." + dead + "-00aa11bb22cc.tmp")};
  const fs::path kept[] = {root / (".collab.json." + alive + "-0123456789ab.tmp"), root / "collab.json", root / ".notes.tmp"};
  for (const auto& f : gone) std::ofstream(f) << "{";
  for (const auto& f : kept) std::ofstream(f) << "{}";
  auto r = vektest::run_veknative({"--display"}, {{"DISPLAY", kNoDisplay}, {"VEK_CONFIG_ROOT", base.string()},
                                                  {"VEK_NATIVE_CONFIG_DIR", settings.string()}, {"SPDLOG_LEVEL", "info"}});
  for (const auto& f : gone) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_NE(r.out.find("config root: removed 3 temporary files that stopped writers left"), std::string::npos) << r.out;
  fs::remove_all(base);
}

TEST(Modes, RelayWithoutAHostIsDiscardedWithOneLine) {
  const std::string line = "setup: no Host configured yet; relay mobile access stays disabled";
  auto r = vektest::run_veknative({"--relay", "https://relay.example"}, {{"DISPLAY", kNoDisplay}, {"SPDLOG_LEVEL", "info"}});
  EXPECT_EQ(count(r.out, line), 1) << r.out;
  auto env = vektest::run_veknative({}, {{"DISPLAY", kNoDisplay}, {"SPDLOG_LEVEL", "info"}, {"VEK_RELAY_ACCOUNT", "me"}});
  EXPECT_EQ(count(env.out, line), 1);
  auto with_host = vektest::run_veknative({"--relay", "https://relay.example", "--launch"},
                                          {{"DISPLAY", kNoDisplay}, {"SPDLOG_LEVEL", "info"}});
  EXPECT_EQ(count(with_host.out, line), 0);
}

class HostInfo : public ::testing::Test {
 protected:
  // A machine without node, npx or a checkout: the report is built from what is (not) there.
  Env bare_env(const std::string& registry) {
    home_ = fresh_dir("hostinfo-home");
    // The most talkative filter: the report must still be the only output.
    return {{"PATH", "/nonexistent"}, {"HOME", home_.string()}, {"VEK_NPM_REGISTRY", registry},
            {"VEK_NATIVE_REPO", std::nullopt}, {"SPDLOG_LEVEL", "trace"}};
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(HostInfo, LocalReportIsOneCompactLine) {
  auto r = vektest::run_veknative({"--host-info"}, bare_env("http://127.0.0.1:9"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  auto doc = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(doc.begin().key(), "client_version");
  EXPECT_EQ(doc["client_version"], "0.2.54");
  EXPECT_EQ(doc["supported_host"], ">=0.2.0 <0.3.0");
  EXPECT_EQ(doc["compat"], "unknown");
  EXPECT_FALSE(doc.contains("remote"));
  EXPECT_FALSE(doc.contains("checkout"));
  EXPECT_EQ(r.out.find("null"), std::string::npos);
}

TEST_F(HostInfo, RemoteAsksTheRegistryOnce) {
  vektest::LoopbackHttp registry(200, "OK", R"({"next":"0.3.0-rc.1","latest":"0.2.9","count":3})");
  auto r = vektest::run_veknative({"--host-info", "--remote"}, bare_env(registry.base_url()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  auto doc = nlohmann::ordered_json::parse(r.out);
  ASSERT_TRUE(doc.contains("remote"));
  EXPECT_EQ(doc["remote"]["dist_tags"].dump(), R"({"latest":"0.2.9","next":"0.3.0-rc.1"})");
  EXPECT_EQ(doc["remote"]["latest_release"], "0.2.9");
  EXPECT_EQ(doc.back(), doc["remote"]) << "remote is the last member";
  auto requests = registry.request_lines();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /-/package/@norvale-ai%2Fvek/dist-tags HTTP/1.1");
}

TEST_F(HostInfo, RegistryFailuresGiveOneErrorLine) {
  vektest::LoopbackHttp missing(404, "Not Found", "{}");
  auto r404 = vektest::run_veknative({"--host-info", "--remote"}, bare_env(missing.base_url()));
  EXPECT_EQ(r404.status, 1);
  EXPECT_EQ(r404.err, "");
  EXPECT_EQ(r404.out, "{\"status\":\"error\",\"message\":\"dist-tags request answered 404 Not Found\"}\n");

  std::string closed = "http://127.0.0.1:" + std::to_string(vektest::closed_loopback_port());
  auto down = vektest::run_veknative({"--host-info", "--remote"}, bare_env(closed));
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.err, "") << "nothing on standard error";
  EXPECT_EQ(std::count(down.out.begin(), down.out.end(), '\n'), 1);
  auto doc = nlohmann::ordered_json::parse(down.out);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.begin().key(), "status");
  EXPECT_EQ(doc["status"], "error");
  EXPECT_FALSE(doc["message"].get<std::string>().empty());
}

TEST(RenderInfo, ReportsTheEnvironmentBeforeOptionsChangeIt) {
  struct Case {
    const char* name;
    Args args;
    Env env;
    bool gradients;
    std::optional<std::string> renderer;  // none: the GPU renderer's name
  };
  const std::vector<Case> cases = {
      {"defaults", {}, {}, true, std::nullopt},
      {"--no-gradients is applied only after the report", {"--no-gradients", "--software"}, {}, true, std::nullopt},
      {"VEK_NO_GRADIENTS=0 keeps gradients", {}, {{"VEK_NO_GRADIENTS", "0"}}, true, std::nullopt},
      {"empty VEK_NO_GRADIENTS turns them off", {}, {{"VEK_NO_GRADIENTS", ""}}, false, std::nullopt},
      {"empty renderer variable is reported as empty", {}, {{"VEK_UI_RENDERER", ""}}, true, ""},
      {"an unreachable X display does not abort the report", {}, {{"DISPLAY", ":250"}}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    if (!env.count("DISPLAY")) env["DISPLAY"] = std::nullopt;
    Args args = c.args;
    args.insert(args.begin(), "--render-info");
    auto r = vektest::run_veknative(args, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["status"], "ok");
    EXPECT_EQ(doc["version"], "0.2.54");
    EXPECT_TRUE(doc["adapters"].is_array());
    EXPECT_EQ(doc["gradients"], c.gradients);
    EXPECT_EQ(doc["renderer"], c.renderer.value_or("OpenGL"));
  }
}

// The window's renderer choice asks a child --render-info for the machine's OpenGL: the probe read
// back from the report is the adapter it lists, and nothing for a report without one or no report.
TEST(RenderInfo, TheProbeReadBackFromAReportIsItsAdapter) {
  namespace st = veknative::startup;
  struct Case {
    std::string report;
    bool context;
    std::string renderer, vendor, version;
  };
  const std::vector<Case> cases = {
      {R"({"adapters":[{"name":"Mesa Intel(R) UHD","driver":"Intel","driverInfo":"4.6 Mesa 22.3"}],"status":"ok"})" "\n",
       true, "Mesa Intel(R) UHD", "Intel", "4.6 Mesa 22.3"},
      {"a line Qt printed\n" R"j({"adapters":[{"name":"llvmpipe (LLVM 15)","driver":"Mesa"}]})j", true, "llvmpipe (LLVM 15)", "Mesa", ""},
      {R"({"adapters":[],"status":"ok"})", false, "", "", ""},
      {R"({"adapters":[{"name":7}]})", false, "", "", ""},
      {R"({"adapters":"none"})", false, "", "", ""},
      {"", false, "", "", ""},
      {"not json\n", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const auto probe = st::gl_probe_of_report(c.report);
    EXPECT_EQ(probe.context, c.context);
    EXPECT_EQ(probe.renderer, c.renderer);
    EXPECT_EQ(probe.vendor, c.vendor);
    EXPECT_EQ(probe.version, c.version);
  }
  // The program's own report reads back the same way.
  Env env;
  env["DISPLAY"] = std::nullopt;
  auto r = vektest::run_veknative({"--render-info"}, env);
  ASSERT_EQ(r.status, 0);
  const auto doc = nlohmann::json::parse(r.out);
  const auto probe = st::gl_probe_of_report(r.out);
  EXPECT_EQ(probe.context, !doc["adapters"].empty());
  if (probe.context) {
    EXPECT_EQ(probe.renderer, doc["adapters"][0]["name"]);
  }
}
