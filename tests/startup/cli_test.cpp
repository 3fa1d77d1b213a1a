// Command line and environment fallbacks: parse tables in-process, errors through the real binary.
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "startup/cli.hpp"
#include "startup/env.hpp"

namespace vs = veknative::startup;
using Args = std::vector<std::string>;

namespace {

vs::CliOptions parse_ok(const Args& args) {
  auto r = vs::parse_cli(args);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  if (!r.ok()) return {};
  EXPECT_FALSE(r->print_and_exit.has_value());
  return r->options;
}

}  // namespace

TEST(CommandLine, DefaultsWithoutArguments) {
  auto o = parse_ok({});
  EXPECT_EQ(o.window_width, 1440.0f);
  EXPECT_EQ(o.window_height, 900.0f);
  EXPECT_EQ(o.host_strategy, vs::HostStrategy::Latest);
  EXPECT_EQ(o.relay_host_port, 0);
  EXPECT_TRUE(o.url.empty());
  EXPECT_FALSE(o.url_check.url || o.url_check.error);
  EXPECT_FALSE(o.virtualized);
}

TEST(CommandLine, ValueRulesAndLastOccurrenceWins) {
  auto o = parse_ok({"--window-size", "1e3x2.5", "--relay-host-port", "+8080", "--relay", "a",
                     "--relay", "b", "--virtualized", "--no-virtualized", "--update-source", "PLUGIN",
                     "--url", "--launch"});
  EXPECT_EQ(o.window_width, 1000.0f);
  EXPECT_EQ(o.window_height, 2.5f);
  EXPECT_EQ(o.relay_host_port, 8080);
  EXPECT_EQ(o.relay, "b");
  EXPECT_FALSE(o.virtualized);
  EXPECT_EQ(o.update_source, "PLUGIN");  // stored as given
  EXPECT_EQ(o.url, "--launch");          // a value is always the next argument
  EXPECT_FALSE(o.launch);
  EXPECT_EQ(o.url_check.error, "invalid Host URL: expected an http(s) URL with a token query parameter");

  auto p = parse_ok({"--relay-host-port", "0", "--url", "  http://127.0.0.1:3080/?token=abc  "});
  EXPECT_EQ(p.relay_host_port, 0);
  ASSERT_TRUE(p.url_check.url);
  EXPECT_EQ(*vek::wire::launch_token(p.url_check.url->auth), "abc");
  EXPECT_EQ(p.url_check.url->base, "http://127.0.0.1:3080");
  EXPECT_FALSE(p.url_check.error);

  auto blank = parse_ok({"--url", "   "});
  EXPECT_FALSE(blank.url_check.url || blank.url_check.error);
}

TEST(CommandLine, StrategyAndVersionOrderDecides) {
  auto a = parse_ok({"--host-version", "0.2.2", "--host-strategy", "latest"});
  EXPECT_EQ(a.host_strategy, vs::HostStrategy::Latest);
  EXPECT_EQ(a.host_version, "0.2.2");
  auto b = parse_ok({"--host-strategy", "latest", "--host-version", "0.2.2"});
  EXPECT_EQ(b.host_strategy, vs::HostStrategy::Pinned);
  auto c = parse_ok({"--host-strategy", " pinned ", "--host-version", "v0.2.3"});
  EXPECT_EQ(c.host_strategy, vs::HostStrategy::Pinned);
}

TEST(CommandLine, CastRunsCollectUntilTheNextOption) {
  auto o = parse_ok({"--cast", "a.png", "-", "", "b.png", "--launch", "--cast", "c.png"});
  ASSERT_EQ(o.cast_images.size(), 5u);
  EXPECT_EQ(o.cast_images[1], "-");
  EXPECT_EQ(o.cast_images[2], "");
  EXPECT_EQ(o.cast_images[4], "c.png");
  EXPECT_TRUE(o.launch);
  auto one = parse_ok({"--cast", "a.png", "--cast"});
  EXPECT_EQ(one.cast_images.size(), 1u);
}

TEST(CommandLine, HelpAndVersionActWhenMet) {
  auto help = vs::parse_cli({"--launch", "--help", "--bogus"});
  ASSERT_TRUE(help.ok());
  ASSERT_TRUE(help->print_and_exit);
  EXPECT_EQ(help->print_and_exit->rfind("VEKNative 0.2.54 --url <http://127.0.0.1:PORT/?token=...>", 0), 0u);
  auto bad_first = vs::parse_cli({"--bogus", "--help"});
  EXPECT_FALSE(bad_first.ok());
}

TEST(CommandLine, QuotedDebugForm) {
  EXPECT_EQ(vs::quoted_debug("a\"b\\c\td\n\r"), "\"a\\\"b\\\\c\\td\\n\\r\"");
  EXPECT_EQ(vs::quoted_debug(std::string("x\0y\x1b", 4)), "\"x\\0y\\u{1b}\"");
  EXPECT_EQ(vs::quoted_debug("中文"), "\"中文\"");
}

// Every option error, through the real program: message on standard error, status 1.
TEST(CommandLine, EveryOptionErrorFromTheRealBinary) {
  struct Case {
    Args args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--url=http://x"}, "unknown argument \"--url=http://x\"; try --help"},
      {{"cast"}, "unknown argument \"cast\"; try --help"},
      {{"--URL", "x"}, "unknown argument \"--URL\"; try --help"},
      {{"--"}, "unknown argument \"--\"; try --help"},
      {{"--settings-section", "raw"}, "unknown argument \"--settings-section\"; try --help"},
      {{"--bogus", "--help"}, "unknown argument \"--bogus\"; try --help"},
      {{"--url"}, "--url requires a value"},
      {{"--log-file"}, "--log-file requires a value"},
      {{"--window-size", "1280X720"}, "--window-size expects WIDTHxHEIGHT"},
      {{"--window-size", "x720"}, "--window-size width must be a number"},
      {{"--window-size", "1280x"}, "--window-size height must be a number"},
      {{"--window-size", " 12x10"}, "--window-size width must be a number"},
      {{"--window-size", "NaNx10"}, "--window-size width must be a finite positive number"},
      {{"--window-size", "-5x10"}, "--window-size width must be a finite positive number"},
      {{"--window-size", "10xinf"}, "--window-size height must be a finite positive number"},
      {{"--window-size", "10x-infinity"}, "--window-size height must be a finite positive number"},
      {{"--window-size", "0x10"}, "--window-size width must be a finite positive number"},
      {{"--relay-host-port", "65536"}, "--relay-host-port must be a port number"},
      {{"--relay-host-port", "-1"}, "--relay-host-port must be a port number"},
      {{"--relay-host-port", "+"}, "--relay-host-port must be a port number"},
      {{"--relay-host-port", ""}, "--relay-host-port must be a port number"},
      {{"--host-strategy", "Latest"}, "--host-strategy expects latest or pinned"},
      {{"--host-version", "0.2"}, "--host-version expects a version like 0.2.2, got \"0.2\""},
      {{"--update-source", "plug-in"}, "--update-source expects manifest or plugin, got \"plug-in\""},
      {{"--cast", "--launch"}, "--cast expects at least one image path"},
      {{"--cast"}, "--cast expects at least one image path"},
      {{"--url", "not a url", "--launch"}, "--launch and --url are mutually exclusive"},
      {{"--background", "--probe"}, "--background and --probe are mutually exclusive"},
      {{"--check-update", "--url", ""},
       "--check-update is a standalone headless mode; do not combine it with --url/--launch/--probe/--background"},
      {{"--remote"}, "--remote only makes sense with --host-info"},
      {{"--remote", "--host-info", "--probe"},
       "--host-info is a standalone headless mode; do not combine it with --url/--launch/--probe/--background/--check-update"},
      {{"--check-update", "--host-info"},
       "--host-info is a standalone headless mode; do not combine it with --url/--launch/--probe/--background/--check-update"},
      {{"--host-strategy", "pinned"}, "--host-strategy pinned needs --host-version <version>"},
      {{"--x11", "--wayland"}, "--x11 and --wayland ask for different window backends; pick one"},
  };
  for (const auto& c : cases) {
    auto r = vektest::run_veknative(c.args, {{"VEK_HOST_VERSION", "0.2.2"}});
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "] ";
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.err, "Error: " + c.message + "\n") << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST(CommandLine, HelpAndVersionFromTheRealBinary) {
  auto help = vektest::run_veknative({"--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, vs::help_text());
  EXPECT_EQ(help.err, "");
  auto version = vektest::run_veknative({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("VEKNative 0.2.54\nbuild ", 0), 0u);
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 2);
}

// argv + environment → options.
TEST(EnvironmentFallbacks, Table) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Args args;
    Env env;
    std::function<void(const vs::CliOptions&)> check;
  };
  const std::string good_url = "http://127.0.0.1:3080/?token=t1";
  const std::vector<Case> cases = {
      {"option beats variable", {"--relay", "r-opt"}, {{"VEK_RELAY_URL", "r-env"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.relay, "r-opt"); }},
      {"empty option still beats variable", {"--relay", ""}, {{"VEK_RELAY_URL", "r-env"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.relay, ""); }},
      {"variables fill and are trimmed", {},
       {{"VEK_RELAY_URL", "  r  "}, {"VEK_RELAY_ACCOUNT", "acc"}, {"VEK_INVITE_CODE", "inv"},
        {"VEK_RELAY_PASSWORD", "pw"}, {"VEK_LOG_FILE", " /tmp/x.log "}, {"VEK_RELAY_TRUSTED_HOST", "h:1"}},
       [](const vs::CliOptions& o) {
         EXPECT_EQ(o.relay, "r");
         EXPECT_EQ(o.relay_account, "acc");
         EXPECT_EQ(o.invite, "inv");
         EXPECT_EQ(o.relay_password, "pw");
         EXPECT_EQ(o.log_file, std::filesystem::path("/tmp/x.log"));
         EXPECT_EQ(o.relay_trusted_host, "h:1");
       }},
      {"blank variable counts as unset", {}, {{"VEK_RELAY_URL", " \t "}},
       [](const vs::CliOptions& o) { EXPECT_FALSE(o.relay); }},
      {"non-UTF-8 variable counts as unset", {}, {{"VEK_RELAY_URL", "\xff\xfe"}},
       [](const vs::CliOptions& o) { EXPECT_FALSE(o.relay); }},
      {"port with spaces", {}, {{"VEK_RELAY_HOST_PORT", " 8080 "}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.relay_host_port, 8080); }},
      {"bad port ignored", {}, {{"VEK_RELAY_HOST_PORT", "abc"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.relay_host_port, 0); }},
      {"port above range ignored", {}, {{"VEK_RELAY_HOST_PORT", "70000"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.relay_host_port, 0); }},
      {"option port beats variable", {"--relay-host-port", "1"}, {{"VEK_RELAY_HOST_PORT", "2"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.relay_host_port, 1); }},
      {"any host version text pins", {}, {{"VEK_HOST_VERSION", "not-a-version"}},
       [](const vs::CliOptions& o) {
         EXPECT_EQ(o.host_version, "not-a-version");
         EXPECT_EQ(o.host_strategy, vs::HostStrategy::Pinned);
       }},
      {"pinned strategy without a version is latest", {}, {{"VEK_HOST_STRATEGY", "pinned"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.host_strategy, vs::HostStrategy::Latest); }},
      {"strategy word is case sensitive", {}, {{"VEK_HOST_STRATEGY", "Pinned"}, {"VEK_HOST_VERSION", "0.2.2"}},
       [](const vs::CliOptions& o) { EXPECT_EQ(o.host_strategy, vs::HostStrategy::Pinned); }},
      {"explicit latest cannot beat a version variable", {"--host-strategy", "latest"}, {{"VEK_HOST_VERSION", "0.2.7"}},
       [](const vs::CliOptions& o) {
         EXPECT_EQ(o.host_strategy, vs::HostStrategy::Pinned);
         EXPECT_EQ(o.host_version, "0.2.7");
       }},
      {"launch keeps the URL text but no outcome", {"--launch"}, {{"VEK_NATIVE_URL", good_url}},
       [&](const vs::CliOptions& o) {
         EXPECT_EQ(o.url, good_url);
         EXPECT_FALSE(o.url_check.url || o.url_check.error);
       }},
      {"legacy alias when the main variable is blank", {}, {{"VEK_NATIVE_URL", "  "}, {vs::kLegacyUrlVar, good_url}},
       [&](const vs::CliOptions& o) {
         EXPECT_EQ(o.url, good_url);
         ASSERT_TRUE(o.url_check.url);
         EXPECT_EQ(*vek::wire::launch_token(o.url_check.url->auth), "t1");
       }},
      {"empty --url is replaced by the variable", {"--url", ""}, {{"VEK_NATIVE_URL", "ftp://x/?token=1"}},
       [](const vs::CliOptions& o) {
         EXPECT_EQ(o.url, "ftp://x/?token=1");
         EXPECT_FALSE(o.url_check.url);
         EXPECT_TRUE(o.url_check.error);
       }},
      {"URL variable with --host-info is no error", {"--host-info"}, {{"VEK_NATIVE_URL", good_url}},
       [&](const vs::CliOptions& o) {
         EXPECT_TRUE(o.host_info);
         EXPECT_EQ(o.url, good_url);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vs::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto r = vs::apply_env_fallbacks(c.args, env);
    ASSERT_TRUE(r.ok()) << r.error();
    c.check(r->options);
  }
}

TEST(EnvironmentFallbacks, ParseErrorReadsNoVariable) {
  int reads = 0;
  vs::EnvLookup env = [&](const char*) -> std::optional<std::string> {
    ++reads;
    return "x";
  };
  auto r = vs::apply_env_fallbacks({"--nope"}, env);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(reads, 0);
}
