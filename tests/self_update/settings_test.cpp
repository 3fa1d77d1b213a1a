// Update settings (options × environment), the flag words and the URL checks.
#include <gtest/gtest.h>

#include <map>

#include "self_update/settings.hpp"

namespace vu = veknative::self_update;

namespace {

vu::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(UpdateSettings, OptionsOverEnvironmentOverDefaults) {
  using O = std::optional<std::string>;
  struct Row {
    const char* name;
    vu::UpdateOptions options;
    std::map<std::string, std::string> env;
    std::string server, channel;
    std::optional<std::string> manifest;
    vu::UpdateSource source;
    bool auto_check;
  };
  const std::string builtin(vu::builtin_release_server());
  const Row rows[] = {
      {"defaults", {}, {}, builtin, "stable", std::nullopt, vu::UpdateSource::Manifest, true},
      {"blank channel option, variable set", {O{}, O{"   "}, O{}, O{}}, {{"VEK_UPDATE_CHANNEL", " beta "}},
       builtin, "beta", std::nullopt, vu::UpdateSource::Manifest, true},
      {"blank channel option, no variable", {O{}, O{" \t"}, O{}, O{}}, {}, builtin, "stable", std::nullopt,
       vu::UpdateSource::Manifest, true},
      {"option wins over variable", {O{"https://a.example/"}, O{"dev"}, O{"plugin"}, O{"https://m.example/x.json"}},
       {{"VEK_UPDATE_SERVER", "https://b.example"}, {"VEK_UPDATE_CHANNEL", "beta"}, {"VEK_UPDATE_SOURCE", "manifest"},
        {"VEK_UPDATE_MANIFEST", "https://n.example"}},
       "https://a.example", "dev", "https://m.example/x.json", vu::UpdateSource::Plugin, true},
      {"variables", {}, {{"VEK_UPDATE_SERVER", " https://b.example/base/// "}, {"VEK_UPDATE_SOURCE", "  PlUgIn "},
                         {"VEK_UPDATE_MANIFEST", " https://n.example/m.json "}}, "https://b.example/base", "stable",
       "https://n.example/m.json", vu::UpdateSource::Plugin, true},
      {"unknown source word", {}, {{"VEK_UPDATE_SOURCE", "plugins"}}, builtin, "stable", std::nullopt,
       vu::UpdateSource::Manifest, true},
      {"server of slashes only", {O{"///"}, O{}, O{}, O{}}, {}, "", "stable", std::nullopt, vu::UpdateSource::Manifest,
       true},
      {"disable word 1", {}, {{"VEK_DISABLE_UPDATE_CHECK", "1"}}, builtin, "stable", std::nullopt,
       vu::UpdateSource::Manifest, false},
      {"disable word 0", {}, {{"VEK_DISABLE_UPDATE_CHECK", " 0 "}}, builtin, "stable", std::nullopt,
       vu::UpdateSource::Manifest, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto s = vu::update_settings_from(r.options, env_of(r.env));
    EXPECT_EQ(s.server, r.server);
    EXPECT_EQ(s.channel, r.channel);
    EXPECT_EQ(s.manifest_url, r.manifest);
    EXPECT_EQ(s.source, r.source);
    EXPECT_EQ(s.auto_check, r.auto_check);
    EXPECT_EQ(s.current_version, "0.2.54");
    EXPECT_EQ(s.platform, vu::UpdatePlatform::Linux);
  }
}

TEST(UpdateSettings, DisableFlagWords) {
  for (const char* on : {"1", "yes", "TRUE", "on", "2", "anything"}) EXPECT_TRUE(vu::env_flag_enabled(std::string(on))) << on;
  for (const char* off : {"", "  ", " 0 ", "No", "OFF", "false"}) EXPECT_FALSE(vu::env_flag_enabled(std::string(off))) << off;
  EXPECT_FALSE(vu::env_flag_enabled(std::nullopt));
}

TEST(UpdateSettings, WindowReadsSourceAndManifestFromTheCell) {
  EXPECT_EQ(vu::update_settings_for_gui(std::nullopt, std::nullopt).source, vu::UpdateSource::Manifest);
  vu::store_update_overrides(std::string("plugin"), std::string("https://m.example/c.json"));
  vu::store_update_overrides(std::string("manifest"), std::nullopt);  // dropped: the first values stay
  auto s = vu::update_settings_for_gui(std::string("https://s.example"), std::string("beta"));
  EXPECT_EQ(s.source, vu::UpdateSource::Plugin);
  EXPECT_EQ(s.manifest_url, "https://m.example/c.json");
  EXPECT_EQ(s.server, "https://s.example");
  EXPECT_EQ(s.channel, "beta");
}

TEST(UpdateSettings, ServiceUrlChecks) {
  struct Row {
    const char* text;
    const char* want;  // the URL, or the error text
    bool ok;
  };
  const Row rows[] = {
      {" https://Releases.Example/ ", "https://releases.example/", true},
      {"https://releases.example", "https://releases.example/", true},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x", true},
      {"http://localhost:1/", "http://localhost:1/", true},
      {"http://[::1]:9/", "http://[::1]:9/", true},
      {"ftp://releases.example/", "configuration error: update server URL must be http(s), got \"ftp\"", false},
      {"releases.example/path", "configuration error: invalid update server URL \"releases.example/path\": relative URL without a base", false},
      {"", "configuration error: invalid update server URL \"\": relative URL without a base", false},
      {"http://releases.example/",
       "configuration error: update server URL must use https (plain http only for a loopback host), got \"http://releases.example/\"",
       false},
      {"http://128.0.0.1/",
       "configuration error: update server URL must use https (plain http only for a loopback host), got \"http://128.0.0.1/\"",
       false},
  };
  for (const auto& r : rows) {
    auto got = vu::parse_service_url(r.text, "update server URL");
    ASSERT_EQ(static_cast<bool>(got), r.ok) << r.text;
    EXPECT_EQ(r.ok ? *got : got.error().text(), r.want) << r.text;
  }
}

TEST(UpdateSettings, ManifestUrl) {
  struct Row {
    const char* server;
    const char* channel;
    std::optional<std::string> manifest;
    const char* want;
  };
  const Row rows[] = {
      {"https://r.example", "stable", std::nullopt, "https://r.example/vek-native/update/stable.json"},
      {"https://r.example/", "stable", std::nullopt, "https://r.example/vek-native/update/stable.json"},
      {"https://r.example/base", "beta", std::nullopt, "https://r.example/base/vek-native/update/beta.json"},
      {"https://r.example/base/", "a/b c", std::nullopt, "https://r.example/base/vek-native/update/a%2Fb%20c.json"},
      {"https://r.example", "stable", std::string(" https://m.example/own.json?x=1 "), "https://m.example/own.json?x=1"},
  };
  for (const auto& r : rows) {
    auto s = vu::update_settings_from(vu::UpdateOptions{std::string(r.server), std::string(r.channel), std::nullopt, r.manifest},
                                      [](const char*) { return std::optional<std::string>(); });
    auto got = vu::resolve_manifest_url(s);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, r.want);
  }
}

// A build without a release server carries a placeholder under the reserved name "invalid": such
// settings name no server; any address a check could reach does.
TEST(UpdateSettings, AnAddressUnderTheReservedNameIsNoServer) {
  struct Row {
    const char* server;
    std::optional<std::string> manifest;
    vu::UpdateSource source;
    bool unset;
  };
  const auto M = vu::UpdateSource::Manifest;
  const auto P = vu::UpdateSource::Plugin;
  const Row rows[] = {
      {"https://updates.veknative.invalid", std::nullopt, M, true},
      {"https://UPDATES.Example.INVALID./base", std::nullopt, P, true},
      {"https://invalid", std::nullopt, M, true},
      {"https://r.example", std::nullopt, M, false},
      {"http://127.0.0.1:8080", std::nullopt, P, false},
      {"https://invalid.example", std::nullopt, M, false},
      {"https://r.notinvalid", std::nullopt, M, false},
      // The manifest source asks its manifest URL when one is given; the policy source its server.
      {"https://updates.veknative.invalid", std::string("https://m.example/own.json"), M, false},
      {"https://updates.veknative.invalid", std::string("https://m.example/own.json"), P, true},
      {"https://r.example", std::string("https://m.invalid/own.json"), M, true},
      // A malformed address is a configuration error of its own.
      {"not a url", std::nullopt, M, false},
  };
  for (const auto& r : rows) {
    vu::UpdateSettings s;
    s.server = r.server;
    s.manifest_url = r.manifest;
    s.source = r.source;
    EXPECT_EQ(vu::update_server_unset(s), r.unset) << r.server << " " << r.manifest.value_or("-");
  }
  EXPECT_TRUE(vu::update_server_unset(vu::default_update_settings()) ==
              std::string_view(vu::builtin_release_server()).ends_with(".invalid"));
}

TEST(UpdateSettings, ErrorTexts) {
  EXPECT_EQ(vu::UpdateError::configuration("x").text(), "configuration error: x");
  EXPECT_EQ(vu::UpdateError::network("x").text(), "network error: x");
  EXPECT_EQ(vu::UpdateError::service("E1", "no").text(), "service error E1: no");
  EXPECT_EQ(vu::UpdateError::invalid("x").text(), "invalid response: x");
  EXPECT_EQ(vu::update_user_agent(vu::UpdatePlatform::Linux), "VEKNative/0.2.54 (linux; app_update_plugin)");
  EXPECT_EQ(vu::update_user_agent(vu::UpdatePlatform::Windows), "VEKNative/0.2.54 (windows; app_update_plugin)");
}
