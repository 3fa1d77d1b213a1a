// URL opening, log filter parsing and secret redaction.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "env_guard.hpp"
#include "platform/open_url.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
namespace vp = veknative::platform;
namespace vb = veknative::base;

TEST(OpenUrl, WebAddressTable) {
  struct Case {
    const char* text;
    bool web;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a?b=1&c=2", true},
      {"  http://127.0.0.1:3080/  ", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"ftp://example.com", false},
      {"mailto:someone@example.com", false},
      {"example.com", false},
      {"word", false},
      {"", false},
      {"http:", false},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"https://example.com/路径?q=a b", true},
      {"http://exa mple.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vp::is_http_url(c.text), c.web) << c.text;
  EXPECT_EQ(vp::open_url("").error(), "not a web address: ");
  EXPECT_EQ(vp::open_url("  ftp://x  ").error(), "not a web address: ftp://x");
}

// The opener receives the trimmed address as one argument; nothing in it runs as a command.
TEST(OpenUrl, HandsTheAddressOverAsOneArgument) {
  const vektest::TempFolder dir("vek-open-");
  fs::path record = dir / "args.txt";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".tmp'\n/bin/mv '"
           << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  vektest::EnvGuard env{{"PATH", dir.string()}};

  const std::string url = "https://example.com/?a=1&b=$(id);c='x'&d=`id`|e";
  ASSERT_TRUE(vp::open_url("  " + url + "\n").ok());
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::string argc_line, arg;
  std::getline(in, argc_line);
  std::getline(in, arg);
  EXPECT_EQ(argc_line, "1");
  EXPECT_EQ(arg, url);

  vektest::EnvGuard no_opener{{"PATH", (dir / "empty").string()}};
  auto missing = vp::open_url("https://example.com");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("xdg-open: ", 0), 0u) << missing.error();
}

TEST(LogFilter, ParsingTable) {
  using L = spdlog::level::level_enum;
  auto f = vb::parse_log_filter("info");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->global, L::info);
  f = vb::parse_log_filter(" warn , VEKNative::relay=DEBUG,VEKNative=off ");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->global, L::warn);
  EXPECT_EQ(f->targets.at("VEKNative::relay"), L::debug);
  EXPECT_EQ(f->targets.at("VEKNative"), L::off);
  for (const char* bad : {"", " , ", "loud", "x=loud", "=info", "info,verbose"})
    EXPECT_FALSE(vb::parse_log_filter(bad)) << bad;
}

TEST(LogRedaction, SecretsLeaveNoTrace) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:3080/?token=abc123", "http://127.0.0.1:3080/?token=<redacted>"},
      {"connect http://h/api?x=1&access_token=zz&y=2 failed", "connect http://h/api?x=1&access_token=<redacted>&y=2 failed"},
      {"https://user:hunter2@host/path", "https://user:<redacted>@host/path"},
      {"wss://h/link?apiKey=k#frag", "wss://h/link?apiKey=<redacted>#frag"},
      {"http://h/?page=2", "http://h/?page=2"},
      {"no url here", "no url here"},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::redact_secrets(c.in), c.out);
}

TEST(LogFilter, TargetLevelsReachEveryModuleLogger) {
  const vektest::TempFolder dir("vek-log-");
  auto early = vb::logger("VEKNative::early");  // made before the log exists
  vektest::EnvGuard env{{"SPDLOG_LEVEL", "warn,VEKNative::chatty=debug,VEKNative::early=info"}};
  auto outcome = vb::init_logging({dir / "run.log", false});
  EXPECT_EQ(outcome.sink, vb::LogSink::File);
  EXPECT_TRUE(outcome.filter_from_env);
  early->info("early-info");
  vb::logger("VEKNative::chatty")->debug("chatty-debug");
  vb::logger("VEKNative::quiet")->info("quiet-info");
  vb::logger("VEKNative::quiet")->warn("quiet-warn");
  spdlog::default_logger()->info("main-info");
  std::ifstream in(dir / "run.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find("[VEKNative::early] [info] early-info"), std::string::npos) << log;
  EXPECT_NE(log.find("[VEKNative::chatty] [debug] chatty-debug"), std::string::npos);
  EXPECT_EQ(log.find("quiet-info"), std::string::npos);
  EXPECT_NE(log.find("quiet-warn"), std::string::npos);
  EXPECT_EQ(log.find("main-info"), std::string::npos);
}
