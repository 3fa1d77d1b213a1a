// Host launches against fake node/npx/npm/pnpm/corepack programs on a temporary PATH: the exact
// command lines, the parsed URL, failure kinds, and the end of the whole process tree.
#include <gtest/gtest.h>

#include <signal.h>

#include "host/launch.hpp"
#include "host/process.hpp"
#include "host/relay_launch.hpp"
#include "host/test_support.hpp"
#include "host/tools.hpp"
#include "host/version.hpp"

using namespace veknative::host;
using veknative::Result;
using namespace vektest;
using Args = std::vector<std::string>;

namespace {

constexpr const char* kFakeTool = R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "${VEK_TEST_NODE_VERSION:-v24.9.0}"; exit 0; fi
rec="$VEK_TEST_REC"
echo $$ > "$rec.pid"
{ printf '%s\n' "$0"; for a in "$@"; do printf '%s\n' "$a"; done; } > "$rec.argv.tmp"
mv "$rec.argv.tmp" "$rec.argv"
{ printf 'cwd=%s\n' "$(pwd)"
  printf 'npm_config_yes=%s\n' "${npm_config_yes-<unset>}"
  printf 'npm_config_registry=%s\n' "${npm_config_registry-<unset>}"
  printf 'VEK_CLOUD_ARTIFACT_CONFIG=%s\n' "${VEK_CLOUD_ARTIFACT_CONFIG-<unset>}"
  printf 'PATH=%s\n' "$PATH"; } > "$rec.env"
case "$VEK_TEST_MODE" in
  url) echo "preparing"; echo "Vek web listening on http://127.0.0.1:45678/?token=s3cret-token and ready"; exec sleep 300;;
  tree) sleep 300 & echo $! > "$rec.grandchild"; echo "http://127.0.0.1:45678/?token=s3cret-token"; wait;;
  busy) echo "Error: listen EADDRINUSE: address already in use 127.0.0.1:45678" >&2; exit 1;;
  silent) exec sleep 300;;
  chatty) while :; do echo "still installing"; sleep 0.1; done;;
  badurl) echo "http://[bad/?token=s3cret-token"; exec sleep 300;;
  binary) printf 'ok\n\377\376\n'; exec sleep 300;;
esac
)sh";

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes need only these system programs; the real node/npx stay out of sight.
    fs::create_directories(dir_.path / "sys");
    for (const char* p : {"sleep", "mv"}) fs::create_symlink(fs::path("/usr/bin") / p, dir_.path / "sys" / p);
    env_.set("PATH", (dir_.path / "bin").string() + ":" + (dir_.path / "sys").string())
        .set("HOME", (dir_.path / "home").string())
        .set("XDG_DATA_HOME", (dir_.path / "data").string())
        .set("VEK_NATIVE_REPO", std::nullopt)
        .set("VEKNATIVE_REPO", std::nullopt)
        .set("npm_config_cache", std::nullopt)
        .set("npm_config_registry", std::nullopt)
        .set("LOCALAPPDATA", std::nullopt)
        .set("VEK_RELAY_HOST_BIND", std::nullopt)
        .set("VEK_TEST_REC", rec_.string())
        .set("VEK_TEST_MODE", "url")
        .set("TMPDIR", dir_.path.string());
    fs::create_directories(dir_.path / "home");
  }
  fs::path tool(const std::string& name) {
    auto p = dir_.path / "bin" / name;
    write_file(p, kFakeTool, true);
    return p;
  }
  fs::path make_checkout() {
    auto c = dir_.path / "checkout";
    write_file(c / "pnpm-workspace.yaml", "packages: [apps/*]\n");
    write_file(c / "apps" / "cli" / "package.json", R"({"name":"vek"})");
    write_file(c / "package.json", R"({"version":"0.2.7"})");
    env_.set("VEK_NATIVE_REPO", c.string());
    return c;
  }
  Args argv() {
    auto lines = read_lines(rec_.string() + ".argv");
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  std::string program() {
    auto lines = read_lines(rec_.string() + ".argv");
    return lines.empty() ? "" : lines.front();
  }
  pid_t last_pid() { return std::stoi(read_text(rec_.string() + ".pid")); }
  std::string env_line(const std::string& name) {
    for (auto& l : read_lines(rec_.string() + ".env"))
      if (l.rfind(name + "=", 0) == 0) return l.substr(name.size() + 1);
    return "<missing>";
  }
  Result<HostLaunch, LaunchError> launch(LaunchMethod m, LaunchOptions o = {}) {
    return launch_host(m, std::make_shared<std::atomic<bool>>(false), std::nullopt, o);
  }

  TempDir dir_;
  fs::path rec_ = dir_.path / "rec";
  EnvGuard env_;
};

void expect_url(const Result<HostLaunch, LaunchError>& r) {
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->url.base, "http://127.0.0.1:45678");
  ASSERT_NE(vek::wire::launch_token(r->url.auth), nullptr);
  EXPECT_EQ(*vek::wire::launch_token(r->url.auth), "s3cret-token");
}

}  // namespace

TEST_F(LaunchTest, NpxPinnedWithRegistryAndTrustedHost) {
  tool("node");
  tool("npx");
  std::vector<LaunchProgress> events;
  LaunchOptions o;
  o.registry = "http://127.0.0.1:9/registry";
  o.host_version = "0.2.7";
  o.pinned = true;
  o.trusted_host = "  phone.example:443 ";
  o.progress = [&](const LaunchProgress& p) { events.push_back(p); };
  auto r = launch(LaunchMethod::Npx, o);
  expect_url(r);
  EXPECT_EQ(program(), (dir_.path / "bin" / "npx").string());
  Args a = argv();
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a[0], "--userconfig");
  EXPECT_EQ(read_text(a[1]), "registry=http://127.0.0.1:9/registry\n"
                             "@norvale-ai:registry=http://127.0.0.1:9/registry\n"
                             "prefer-online=true\n");
  // The configuration lives in a private folder, not under a predictable shared name.
  EXPECT_EQ(fs::status(fs::path(a[1]).parent_path()).permissions() & fs::perms::others_all,
            fs::perms::none);
  EXPECT_EQ(Args(a.begin() + 2, a.end()),
            (Args{"@norvale-ai/vek@0.2.7", "web", "--no-open", "--port", "0", "--trusted-host",
                  "phone.example:443"}));
  EXPECT_EQ(env_line("npm_config_yes"), "true");
  EXPECT_EQ(env_line("npm_config_registry"), "http://127.0.0.1:9/registry");
  EXPECT_EQ(env_line("PATH").rfind((dir_.path / "bin").string() + ":", 0), 0u);
  EXPECT_EQ(r->host.record().note, "pinned");
  EXPECT_EQ(r->host.record().version, "0.2.7");

  ASSERT_GE(events.size(), 3u);
  EXPECT_FALSE(std::get<LaunchProgressSpawning>(events[0]).spawned);
  EXPECT_TRUE(std::get<LaunchProgressSpawning>(events[1]).spawned);
  EXPECT_EQ(std::get<LaunchProgressOutput>(events[2]).line, "preparing");
}

TEST_F(LaunchTest, NpmBesideNodeAndUnpinnedLatest) {
  tool("node");
  tool("npm");
  LaunchOptions o;
  o.pinned = true;  // pinned without a version still runs latest
  auto r = launch(LaunchMethod::Npx, o);
  expect_url(r);
  EXPECT_EQ(program(), (dir_.path / "bin" / "npm").string());
  EXPECT_EQ(argv(), (Args{"exec", "--yes", "--package", "@norvale-ai/vek@latest", "--", "vek",
                          "web", "--no-open", "--port", "0"}));
  EXPECT_EQ(env_line("npm_config_registry"), "<unset>");
  EXPECT_EQ(r->host.record().note, "npx resolves latest at launch");
}

TEST_F(LaunchTest, ManagedEntryUnderTheRuntimeDirectory) {
  tool("node");
  auto pkg = dir_.path / "data" / "VEKNative" / "runtime" / "lattice" / "node_modules" /
             "@norvale-ai" / "vek";
  write_file(pkg / "lib" / "bin.js", "// entry\n");
  write_file(pkg / "package.json", R"({"version":"0.2.11"})");
  auto tools = discover_host_tools();
  ASSERT_TRUE(launch_method_available(tools, LaunchMethod::Managed));
  EXPECT_FALSE(launch_method_available(tools, LaunchMethod::Npx));
  auto r = launch(LaunchMethod::Managed);
  expect_url(r);
  EXPECT_EQ(program(), (dir_.path / "bin" / "node").string());
  EXPECT_EQ(argv(), (Args{(pkg / "lib" / "bin.js").string(), "web", "--no-open", "--port", "0"}));
  EXPECT_EQ(r->host.record().version, "0.2.11");
}

TEST_F(LaunchTest, CheckoutRunnersAndTheBridgePluginSeam) {
  tool("node");
  auto checkout = make_checkout();
  write_file(checkout / "node_modules" / ".bin" / "pnpm", kFakeTool, true);
  auto r = launch(LaunchMethod::Checkout);
  expect_url(r);
  EXPECT_EQ(program(), (checkout / "node_modules" / ".bin" / "pnpm").string());
  EXPECT_EQ(argv(), (Args{"vek", "web", "--no-open", "--port", "0"}));
  EXPECT_EQ(env_line("cwd"), checkout.string());
  EXPECT_EQ(r->host.record().source, HostSource::Checkout);
  EXPECT_EQ(r->host.record().version, "0.2.7");

  // corepack when no pnpm exists, with the bridge overlay written.
  fs::remove(checkout / "node_modules" / ".bin" / "pnpm");
  tool("corepack");
  LaunchOptions o;
  o.materialize_bridge_plugins = [](const Args& base) {
    return BridgeOverlay{profile_overlay_args(base, "/plugins/overlay.json"),
                         std::make_pair(std::string("VEK_CLOUD_ARTIFACT_CONFIG"),
                                        std::string("/cfg/cloud.json"))};
  };
  auto r2 = launch(LaunchMethod::Checkout, o);
  expect_url(r2);
  EXPECT_EQ(program(), (dir_.path / "bin" / "corepack").string());
  EXPECT_EQ(argv(), (Args{"pnpm", "vek", "--profile", "web", "--patch", "/plugins/overlay.json",
                          "--no-open", "--port", "0"}));
  EXPECT_EQ(env_line("VEK_CLOUD_ARTIFACT_CONFIG"), "/cfg/cloud.json");
}

// The relay's Host is launched as every other road's is, with the Host from npm when there is no
// checkout, only on the bind address and the relay's port, and with the trusted host.
TEST_F(LaunchTest, RelayLaunchIsTheCommonLaunchOnTheBindAddress) {
  tool("node");
  tool("npx");
  env_.set("VEK_RELAY_HOST_BIND", " [::1] ");
  auto npx = launch_relay_host(std::string(" relay.example "), 3080);
  ASSERT_TRUE(npx.ok()) << npx.error();
  EXPECT_EQ(program(), (dir_.path / "bin" / "npx").string());
  EXPECT_EQ(argv(), (Args{"@norvale-ai/vek@latest", "web", "--no-open", "--port", "3080", "--host", "[::1]",
                          "--trusted-host", "relay.example"}));
  EXPECT_EQ(env_line("npm_config_yes"), "true");
  npx->host.stop();

  // A checkout comes first, as on the other roads.
  auto checkout = make_checkout();
  write_file(checkout / "node_modules" / ".bin" / "pnpm", kFakeTool, true);
  auto r = launch_relay_host(std::string(" relay.example "), 3080);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(program(), (checkout / "node_modules" / ".bin" / "pnpm").string());
  EXPECT_EQ(argv(), (Args{"vek", "web", "--no-open", "--port", "3080", "--host", "[::1]", "--trusted-host", "relay.example"}));
  EXPECT_EQ(r->host.record().source, HostSource::Checkout);

  // Without Node.js there is no launch, and the error says what to install.
  fs::remove_all(dir_.path / "bin");
  env_.set("VEK_NATIVE_REPO", std::nullopt);
  auto none = launch_relay_host(std::nullopt, 3080);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("Node.js is required"), std::string::npos) << none.error();
}

TEST_F(LaunchTest, DroppingTheHostEndsItsWholeTree) {
  tool("node");
  tool("npx");
  env_.set("VEK_TEST_MODE", "tree");
  pid_t host_pid = 0;
  pid_t grandchild = 0;
  {
    auto r = launch(LaunchMethod::Npx);
    expect_url(r);
    host_pid = r->host.pid();
    ASSERT_TRUE(wait_until([&] { return fs::exists(rec_.string() + ".grandchild"); }));
    grandchild = std::stoi(read_text(rec_.string() + ".grandchild"));
    EXPECT_FALSE(process_gone(host_pid));
    EXPECT_FALSE(process_gone(grandchild));
  }
  EXPECT_TRUE(process_gone(host_pid));
  EXPECT_TRUE(wait_until([&] { return process_gone(grandchild); }));
}

TEST_F(LaunchTest, FailuresAreClassifiedAndEndTheChild) {
  tool("node");
  tool("npx");

  env_.set("VEK_TEST_MODE", "busy");
  auto busy = launch(LaunchMethod::Npx);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().kind(), LaunchFailureKind::PortBusy);
  EXPECT_EQ(busy.error().text().rfind("vek web exited before printing its URL\n", 0), 0u);
  EXPECT_NE(busy.error().text().find("EADDRINUSE"), std::string::npos);

  LaunchOptions quick;
  quick.url_timeout = std::chrono::milliseconds(700);
  env_.set("VEK_TEST_MODE", "silent");
  auto silent = launch(LaunchMethod::Npx, quick);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().kind(), LaunchFailureKind::TimedOut);
  EXPECT_EQ(silent.error().text().rfind("timed out waiting for the vek web URL\n", 0), 0u);
  EXPECT_TRUE(process_gone(last_pid()));

  // Output that is not UTF-8 ends the reading, but the launch still ends at its deadline.
  env_.set("VEK_TEST_MODE", "binary");
  auto binary = launch(LaunchMethod::Npx, quick);
  ASSERT_FALSE(binary.ok());
  EXPECT_EQ(binary.error().text().rfind("timed out waiting for the vek web URL\n", 0), 0u);
  EXPECT_TRUE(process_gone(last_pid()));

  env_.set("VEK_TEST_MODE", "chatty");
  auto chatty = launch(LaunchMethod::Npx, quick);
  ASSERT_FALSE(chatty.ok());
  EXPECT_EQ(chatty.error().kind(), LaunchFailureKind::Unknown);
  EXPECT_NE(chatty.error().text().find("still installing"), std::string::npos);

  // An unparsable URL line: the parser's error, without the token, and the child is ended.
  env_.set("VEK_TEST_MODE", "badurl");
  auto bad = launch(LaunchMethod::Npx);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("invalid Host URL"), std::string::npos) << bad.error().text();
  EXPECT_EQ(bad.error().text().find("s3cret-token"), std::string::npos) << bad.error().text();
  EXPECT_TRUE(process_gone(last_pid()));
}

TEST_F(LaunchTest, CancelStopsTheWaitAndTheChild) {
  tool("node");
  tool("npx");
  env_.set("VEK_TEST_MODE", "silent");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  auto r = launch_host(LaunchMethod::Npx, cancel, std::nullopt, {});
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Host launch cancelled");
  EXPECT_TRUE(process_gone(last_pid()));
}

TEST_F(LaunchTest, RealNodeTwentyIsTooOld) {
  // Only the system's own Node.js on the search path.
  env_.set("PATH", "/usr/bin:/bin");
  auto tools = discover_host_tools();
  ASSERT_TRUE(tools.node.has_value()) << "no node on this machine";
  ASSERT_TRUE(tools.node_version.has_value());
  if (!node_version_too_old(*tools.node_version)) GTEST_SKIP() << "node is new enough here";
  EXPECT_FALSE(node_version_supported(tools));
  auto r = launch(LaunchMethod::Npx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LaunchFailureKind::NodeTooOld);
  EXPECT_EQ(r.error().text().rfind("node " + *tools.node_version + " (" + tools.node->string() +
                                       ") is older than this Host supports: @norvale-ai/vek "
                                       "declares engines.node \">=24.9.0\"",
                                   0),
            0u)
      << r.error().text();
}

TEST_F(LaunchTest, DiscoveryWithoutAnyTool) {
  env_.set("PATH", (dir_.path / "bin").string());
  auto t = discover_host_tools();
  EXPECT_FALSE(t.node || t.npx || t.node_version);
  EXPECT_EQ(npm_state(t), 0);
  for (auto m : {LaunchMethod::Checkout, LaunchMethod::Npx, LaunchMethod::Managed})
    EXPECT_FALSE(launch_method_available(t, m));
  auto r = launch_local_host({}, std::make_shared<std::atomic<bool>>(false));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("Node.js is required to run a local Host; install Node.js "
                                   "24.9.0+ from ",
                                   0),
            0u);
}

TEST_F(LaunchTest, DiscoveryCleansThePathAndPicksTheFirstNewEnoughNode) {
  auto old_dir = dir_.path / "old";
  auto new_dir = dir_.path / "new";
  write_file(old_dir / "node", "#!/bin/sh\necho v24.8.1\n", true);
  write_file(new_dir / "node", "#!/bin/sh\necho vv24.9.0\n", true);
  write_file(new_dir / "npx", "#!/bin/sh\n", true);
  env_.set("PATH", "\"" + old_dir.string() + "\":   :" + old_dir.string() + ":" + new_dir.string());
  auto sp = tool_search_path();
  EXPECT_EQ(sp.dirs, (std::vector<fs::path>{old_dir, old_dir, new_dir}));
  auto t = discover_host_tools();
  EXPECT_EQ(t.node, new_dir / "node");
  EXPECT_EQ(t.node_version, "24.9.0");
  EXPECT_EQ(t.npx, new_dir / "npx");
  EXPECT_EQ(npm_state(t), 2);
  EXPECT_EQ(child_search_path(new_dir),
            new_dir.string() + ":" + old_dir.string() + ":" + old_dir.string());

  // Only old ones: the first candidate is kept with its version.
  env_.set("PATH", old_dir.string());
  t = discover_host_tools();
  EXPECT_EQ(t.node, old_dir / "node");
  EXPECT_EQ(t.node_version, "24.8.1");
  EXPECT_FALSE(t.npx.has_value());
  EXPECT_EQ(npm_state(t), 1);
}

// A folder linked under another name (/bin and /usr/bin) puts one node on the search path twice:
// it is asked for its version once.
TEST_F(LaunchTest, DiscoveryProbesANodeReachedThroughTwoFoldersOnce) {
  auto real = dir_.path / "real";
  auto runs = dir_.path / "runs";
  write_file(real / "node", "#!/bin/sh\necho run >> '" + runs.string() + "'\necho v24.8.1\n", true);
  fs::create_directory_symlink(real, dir_.path / "alias");
  env_.set("PATH", (dir_.path / "alias").string() + ":" + real.string());
  auto t = discover_host_tools();
  EXPECT_EQ(t.node, dir_.path / "alias" / "node");
  EXPECT_EQ(t.node_version, "24.8.1");
  EXPECT_EQ(read_text(runs), "run\n");
}

TEST_F(LaunchTest, CommandErrorsBeforeAnyProcessStarts) {
  tool("node");
  auto checkout = make_checkout();
  auto r = launch(LaunchMethod::Checkout);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "found the checkout at " + checkout.string() +
                                  " but neither pnpm nor corepack is available; install pnpm, or "
                                  "start `vek web` and pass its URL");
  EXPECT_EQ(r.error().kind(), LaunchFailureKind::Unknown);
  auto m = launch(LaunchMethod::Managed);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(),
            "the managed Norvale Lattice install is missing; run the setup screen's install step "
            "and start again");
  EXPECT_FALSE(fs::exists(rec_.string() + ".argv"));

  // An unusable temporary folder: the registry still reaches npm, without --userconfig.
  tool("npm");
  env_.set("TMPDIR", (dir_.path / "no-such-dir").string());
  LaunchOptions o;
  o.registry = "http://127.0.0.1:9/r";
  auto n = launch(LaunchMethod::Npx, o);
  expect_url(n);
  EXPECT_EQ(argv().front(), "exec");
  EXPECT_EQ(env_line("npm_config_registry"), "http://127.0.0.1:9/r");
}
