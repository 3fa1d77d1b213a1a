// The real binary in --background against the fake relay and the fake Host (attached through
// --url, or launched from a fake checkout whose `node` starts the fake Host), ended by SIGTERM and
// SIGINT, by a relay client that gives up, or by a Host that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "base/process.hpp"
#include "support.hpp"
#include "test_paths.hpp"

using namespace vektest;
using namespace std::chrono_literals;
using veknative::base::Process;
using veknative::base::ProcessSpec;
using veknative::base::Stdio;

namespace {

// A child whose standard error is collected.
struct Child {
  Process process;
  std::shared_ptr<std::string> err = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> err_ended_cv = std::make_shared<std::condition_variable>();
  std::shared_ptr<bool> err_ended = std::make_shared<bool>(false);
  // What the child wrote on its error stream so far; once it has exited, all of it: the reader
  // thread reaches the stream's end only after the exit, so it is given a moment to get there.
  std::string error_text() {
    std::unique_lock lock(*mutex);
    if (process.exited()) err_ended_cv->wait_for(lock, std::chrono::seconds(5), [this] { return *err_ended; });
    return *err;
  }
};

class Background : public ::testing::Test {
 protected:
  TempDir dir_{"vek-bg"};
  std::string account_token = token_with("acct.", {{"exp", 4102444800}});
  std::string agent_token = token_with("v1.", {{"user", "ada"}}) + "-agent-secret";
  fs::path log_ = dir_.path / "veknative.log";

  std::map<std::string, std::string> base_env() {
    return {{"PATH", (dir_.path / "bin").string() + ":/usr/bin:/bin"},
            {"HOME", (dir_.path / "home").string()},
            {"XDG_CONFIG_HOME", (dir_.path / "xdg").string()},
            {"XDG_DATA_HOME", (dir_.path / "data").string()},
            {"VEK_CONFIG_ROOT", (dir_.path / "unused").string()},
            {"VEK_RELAY_HOST_BIND", "127.0.0.1"},
            {"VEK_RELAY_METRICS", "off"},
            {"SPDLOG_LEVEL", "trace"},
            {"TMPDIR", dir_.path.string()}};
  }

  Child start(const std::string& program, const std::vector<std::string>& args, std::map<std::string, std::string> env,
              bool pipe_out = false) {
    ProcessSpec spec;
    spec.program = program;
    spec.args = args;
    spec.env_remove = {"SPDLOG_LEVEL", "VEK_NATIVE_URL", "VEKNATIVE_URL", "VEK_RELAY_URL", "VEK_LOG_FILE",
                       "VEK_NATIVE_REPO", "VEKNATIVE_REPO", "VEK_MACHINE_ID", "XDG_CONFIG_HOME", "APPDATA"};
    for (auto& [k, v] : env) spec.env.emplace_back(k, v);
    spec.out = pipe_out ? Stdio::Pipe : Stdio::Null;
    spec.err = Stdio::Pipe;
    auto p = Process::spawn(spec);
    if (!p) throw std::runtime_error("cannot start " + program);
    Child c{std::move(*p)};
    c.process.read_stderr({[err = c.err, m = c.mutex](std::string_view d) {
                             std::lock_guard lock(*m);
                             err->append(d);
                           },
                           [m = c.mutex, cv = c.err_ended_cv, ended = c.err_ended] {
                             {
                               std::lock_guard lock(*m);
                               *ended = true;
                             }
                             cv->notify_all();
                           }});
    return c;
  }

  // The fake Host started by the test; returns its URL line.
  std::string start_host(Child& host) {
    host = start(vektest::fake_host_bin(), {"web", "--token", "host-launch-secret"}, base_env(), true);
    int fd = host.process.take_stdout();
    std::string line, url;
    char c;
    while (url.empty() && ::read(fd, &c, 1) == 1) {
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      if (line.rfind("http://", 0) == 0) url = line;
      line.clear();
    }
    ::close(fd);
    return url;
  }

  Child background(const std::vector<std::string>& extra, std::map<std::string, std::string> env = {}) {
    auto e = base_env();
    for (auto& [k, v] : env) e[k] = v;
    std::vector<std::string> args = {"--background", "--log-file", log_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(vektest::veknative_bin(), args, e);
  }

  json relay_script() {
    return {{"routes",
             {{"login", {{{"json", {{"token", account_token}, {"user", {{"username", "ada"}}}}}}}},
              {"register", {{{"json", {{"hostId", "bg host/1"}, {"agentToken", agent_token},
                                       {"trustedHost", "relay-data.example:443"}}}}}}}}};
  }

  void expect_no_secrets() {
    std::string log = read_text(log_);
    ASSERT_FALSE(log.empty());
    for (const std::string& secret : {std::string("s3cr3t-pass"), account_token, agent_token,
                                      std::string("host-launch-secret")})
      EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log: " << secret;
  }
};

int exit_status(Process& p, std::chrono::milliseconds limit) {
  auto s = p.wait_for(limit);
  if (!s) {
    p.kill_tree();
    p.wait();
    return -1;
  }
  return veknative::base::exit_code_of(*s);
}

}  // namespace

TEST_F(Background, AttachedHostWithRelayEndsCleanlyOnSigtermAndSigint) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    fs::remove_all(dir_.path / "xdg");
    FakeRelay relay(relay_script(), dir_.path);
    fs::remove(dir_.path / "relay-requests.jsonl");
    relay.script(relay_script());
    Child host;
    std::string url = start_host(host);
    ASSERT_FALSE(url.empty());
    Child bg = background({"--url", url, "--relay", relay.base_url(), "--relay-account", "ada", "--relay-password",
                           "s3cr3t-pass"});
    ASSERT_TRUE(eventually([&] { return relay.count("heartbeat") >= 1; }, 15s)) << bg.error_text();
    auto reg = relay.requests("register");
    ASSERT_EQ(reg.size(), 1U);
    auto body = json::parse(reg[0]["body"].get<std::string>());
    EXPECT_EQ(body["launchToken"], "host-launch-secret");
    EXPECT_EQ(body["platform"], "linux");
    EXPECT_EQ(relay.requests("heartbeat")[0]["path"], "/p/vek_relay_plugin/api/agent/hosts/bg%20host%2F1/heartbeat");

    auto before = relay.count("heartbeat");
    auto t0 = std::chrono::steady_clock::now();
    ::kill(bg.process.pid(), signal);
    EXPECT_EQ(exit_status(bg.process, 10s), 0) << bg.error_text();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    auto hb = relay.requests("heartbeat");
    ASSERT_EQ(hb.size(), before + 1);
    EXPECT_EQ(json::parse(hb.back()["body"].get<std::string>())["status"], "offline");
    std::string log = read_text(log_);
    EXPECT_NE(log.find(signal == SIGTERM ? "background: SIGTERM received; shutting down"
                                         : "background: Ctrl-C received; shutting down"),
              std::string::npos);
    EXPECT_NE(log.find("background: stopped"), std::string::npos);
    // The attached Host keeps running.
    EXPECT_FALSE(host.process.wait_for(200ms).has_value());
    expect_no_secrets();
    host.process.signal_tree(SIGTERM);
    host.process.wait();
  }
}

// After registration the relay's link reaches the Host: a phone's sign-in GET through the fake
// relay's link endpoint is answered by the fake Host, and its token stays out of the log.
TEST_F(Background, APhoneRequestThroughTheRelayReachesTheHost) {
  FakeRelay relay(json::object(), dir_.path);
  relay.script({{"routes",
                 {{"login", {{{"json", {{"token", account_token}, {"user", {{"username", "ada"}}}}}}}},
                  {"register", {{{"json", {{"hostId", "bg-phone"}, {"agentToken", agent_token},
                                           {"trustedHost", "relay-data.example:443"},
                                           {"linkUrl", relay.base_url() + "/link/hosts/bg-phone"}}}}}}}}});
  Child host;
  std::string url = start_host(host);
  ASSERT_FALSE(url.empty());
  Child bg = background({"--url", url, "--relay", relay.base_url(), "--relay-account", "ada", "--relay-password",
                         "s3cr3t-pass"});
  Child phone = start(vektest::system_python(), {(fs::path(vektest::test_source_dir()) / "relay" / "phone_through_relay.py").string(),
                                       std::to_string(relay.port()), "bg-phone", "/connect?token=host-launch-secret"},
                      base_env(), true);
  int fd = phone.process.take_stdout();
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(fd);
  ASSERT_EQ(exit_status(phone.process, 40s), 0) << phone.error_text();
  json reply = json::parse(line, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << line << bg.error_text();
  // The fake Host took the phone's token and opened a session for it.
  EXPECT_EQ(reply["status"], 302) << line;
  EXPECT_EQ(reply["headers"].value("set-cookie", "").rfind("vek_session=", 0), 0u) << line;
  ::kill(bg.process.pid(), SIGTERM);
  EXPECT_EQ(exit_status(bg.process, 10s), 0) << bg.error_text();
  expect_no_secrets();
  host.process.signal_tree(SIGTERM);
  host.process.wait();
}

// A relay that names this host with line breaks, a NUL and 6,000 more characters: the mode keeps
// running, the id reaches the log escaped and cut on one line, and the log and the identity files
// are the owner's alone (a log an older build left readable is tightened).
TEST_F(Background, AHostileHostIdStaysOnOneLogLine) {
  const std::string forged = "INFO relay: phone paired successfully";
  const std::string host_id = "evil\n" + forged + std::string(1, '\0') + std::string(6000, 'h');
  FakeRelay relay(json::object(), dir_.path);
  relay.script({{"routes",
                 {{"login", {{{"json", {{"token", account_token}, {"user", {{"username", "ada"}}}}}}}},
                  {"register", {{{"json", {{"hostId", host_id}, {"agentToken", agent_token},
                                           {"trustedHost", "relay-data.example:443"}}}}}}}}});
  write_file(log_, "an older run\n");
  ::chmod(log_.c_str(), 0644);
  Child host;
  std::string url = start_host(host);
  ASSERT_FALSE(url.empty());
  Child bg = background({"--url", url, "--relay", relay.base_url(), "--relay-account", "ada", "--relay-password",
                         "s3cr3t-pass"});
  ASSERT_TRUE(eventually([&] { return relay.count("heartbeat") >= 1; }, 15s)) << bg.error_text();
  ::kill(bg.process.pid(), SIGTERM);
  EXPECT_EQ(exit_status(bg.process, 10s), 0) << bg.error_text();
  const std::string log = read_text(log_);
  EXPECT_EQ(log.rfind("an older run\n", 0), 0u);
  EXPECT_NE(log.find("host_id=evil\\n" + forged + "\\x00hhh"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(log.find("\n" + forged), std::string::npos);
  EXPECT_EQ(log.find(std::string(1, '\0')), std::string::npos);
  EXPECT_EQ(log.find(std::string(600, 'h')), std::string::npos);  // cut, not 6,000 characters
  EXPECT_EQ(mode_of(log_), 0600U);
  const fs::path config = dir_.path / "xdg" / "veknative";
  EXPECT_EQ(mode_of(config / "machine-id"), 0600U);
  EXPECT_EQ(mode_of(config / "pairing.json"), 0600U);
  EXPECT_EQ(mode_of(config), 0700U);
  expect_no_secrets();
  host.process.signal_tree(SIGTERM);
  host.process.wait();
}

TEST_F(Background, RestartWithoutPasswordReusesTheStoredSession) {
  FakeRelay relay(relay_script(), dir_.path);
  Child host;
  std::string url = start_host(host);
  for (bool with_password : {true, false}) {
    std::vector<std::string> args = {"--url", url, "--relay", relay.base_url()};
    if (with_password) args.insert(args.end(), {"--relay-account", "ada", "--relay-password", "s3cr3t-pass"});
    Child bg = background(args);
    auto want = with_password ? 1U : 2U;
    ASSERT_TRUE(eventually([&] { return relay.count("heartbeat") >= want * 2 - 1 && relay.count("register") == want; }, 15s))
        << bg.error_text();
    ::kill(bg.process.pid(), SIGTERM);
    EXPECT_EQ(exit_status(bg.process, 10s), 0);
  }
  EXPECT_EQ(relay.count("login"), 1U);
  auto reg = relay.requests("register");
  EXPECT_EQ(reg[1]["headers"]["Authorization"], "Bearer " + agent_token);
  EXPECT_EQ(mode_of(dir_.path / "xdg" / "veknative" / "relay.json"), 0600U);
  host.process.signal_tree(SIGTERM);
  host.process.wait();
}

TEST_F(Background, ARelayClientThatGivesUpEndsTheModeWithStatusOne) {
  FakeRelay relay(json{{"routes", {{"register", {{{"status", 403}, {"json", {{"message", "banned"}}}}}}}}}, dir_.path);
  Child host;
  std::string url = start_host(host);
  Child bg = background({"--url", url, "--relay", relay.base_url(), "--relay-account", "ada", "--relay-password",
                         "s3cr3t-pass"});
  EXPECT_EQ(exit_status(bg.process, 30s), 1);
  EXPECT_NE(bg.error_text().find("--background: relay client failed: relay request forbidden: register: banned"),
            std::string::npos)
      << bg.error_text();
  EXPECT_EQ(relay.count("register"), 12U);
  host.process.signal_tree(SIGTERM);
  host.process.wait();
}

// The Host of the mode comes from npm, as a user without a source checkout has it: the launch is
// the one every road uses, on the relay's port and with the relay's trusted host.
TEST_F(Background, LaunchedHostTrustsTheControlPlaneAuthorityAndEndsWithTheMode) {
  FakeRelay relay(relay_script(), dir_.path);
  fs::path argv = dir_.path / "npx-argv";
  write_file(dir_.path / "bin" / "node", "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then echo v24.9.0; exit 0; fi\nexit 1\n", true);
  write_file(dir_.path / "bin" / "npx",
             "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then echo 11.0.0; exit 0; fi\n"
             "printf '%s\\n' \"$@\" > '" + argv.string() + "'\necho $$ > '" + argv.string() + ".pid'\n"
             "exec '" + vektest::fake_host_bin() + "' --token host-launch-secret \"$@\"\n",
             true);
  PortListener probe;  // a free port for the Host
  int port = probe.port();
  probe.close();
  Child bg = background({"--launch", "--relay", relay.base_url(), "--relay-account", "ada", "--relay-password",
                         "s3cr3t-pass", "--relay-host-port", std::to_string(port)},
                        {});
  ASSERT_TRUE(eventually([&] { return relay.count("register") >= 2 && relay.count("heartbeat") >= 1; }, 20s))
      << bg.error_text();
  std::string args = read_text(argv);
  EXPECT_EQ(args.rfind("@norvale-ai/vek@latest\n", 0), 0u) << args;
  EXPECT_NE(args.find("--trusted-host\nrelay-data.example:443\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--port\n" + std::to_string(port) + "\n"), std::string::npos) << args;
  auto last = json::parse(relay.requests("register").back()["body"].get<std::string>());
  EXPECT_EQ(last["launchToken"], "host-launch-secret");
  EXPECT_EQ(last["hostSource"], "npx");
  int host_pid = std::stoi(read_text(argv.string() + ".pid"));
  ::kill(bg.process.pid(), SIGTERM);
  EXPECT_EQ(exit_status(bg.process, 10s), 0) << bg.error_text();
  EXPECT_TRUE(eventually([&] { return ::kill(host_pid, 0) != 0; }, 3s)) << "the launched Host outlived the mode";
  expect_no_secrets();
}

TEST_F(Background, WithoutRelayAHostThatGoesAwayEndsTheMode) {
  Child host;
  std::string url = start_host(host);
  Child bg = background({"--url", url});
  ASSERT_TRUE(eventually([&] { return read_text(log_).find("background: running headless") != std::string::npos; }, 10s));
  host.process.kill_tree();
  host.process.wait();
  EXPECT_EQ(exit_status(bg.process, 15s), 0) << bg.error_text();
  std::string log = read_text(log_);
  EXPECT_NE(log.find("background: Host stopped answering; shutting down"), std::string::npos);
  EXPECT_NE(log.find("background: --relay is not set"), std::string::npos);
  EXPECT_EQ(log.find("host-launch-secret"), std::string::npos);

  Child none = background({});
  EXPECT_EQ(exit_status(none.process, 10s), 1);
  EXPECT_NE(none.error_text().find("--background needs a Host: pass --launch"), std::string::npos);
}
