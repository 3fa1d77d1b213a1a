// The release manifest's rules, the policy service's answers, and the installer's naming.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "self_update/download.hpp"
#include "self_update/manifest.hpp"
#include "self_update/policy.hpp"

namespace vu = veknative::self_update;
using nlohmann::json;

namespace {

vu::UpdateSettings settings(std::string channel = "stable") {
  vu::UpdateSettings s = vu::default_update_settings();
  s.server = "https://r.example";
  s.channel = std::move(channel);
  return s;
}

// A manifest offering `release` for linux on the stable channel, with `patch` merged over the root.
std::string manifest(json release, json patch = json::object()) {
  json root = {{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"}, {"platforms", {{"linux", release}}}};
  root.merge_patch(patch);
  return root.dump();
}

json release(std::string version = "0.3.0") {
  return {{"version", version}, {"download_url", "https://dl.example/vek-0.3.0.AppImage"}};
}

}  // namespace

TEST(ReleaseVersion, ParseAndCompare) {
  using O = std::strong_ordering;
  struct Row {
    const char* a;
    const char* b;
    O want;
  };
  const Row rows[] = {
      {"0.2.54", "0.2.54", O::equal},      {"0.2.54", "0.2.54.1", O::less},   {"0.2.54", "0.2.54-beta", O::equal},
      {"0.2.54", "0.2.54.0", O::equal},    {"0.2.54", "0.10.0", O::less},     {"1.0", "0.99.99", O::greater},
      {"0.2.54", "v0.3.0", O::equal},      {"0.2.54", "0..3", O::equal},      {"0.2.54", "99999999999999999999", O::equal},
      {"0.2.54", " 0.3 ", O::less},        {"18446744073709551615", "1", O::greater},
  };
  for (const auto& r : rows) EXPECT_EQ(vu::compare_versions(r.a, r.b), r.want) << r.a << " vs " << r.b;
  EXPECT_EQ(vu::parse_release_version("1.2x.3"), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_FALSE(vu::parse_release_version(".1"));
  EXPECT_FALSE(vu::parse_release_version(""));
}

TEST(ManifestSource, RequestUrlCarriesTheSecond) {
  auto s = settings();
  EXPECT_EQ(*vu::manifest_request_url(s, 1700000000), "https://r.example/vek-native/update/stable.json?t=1700000000");
  s.manifest_url = "https://m.example/own.json?x=1";
  EXPECT_EQ(*vu::manifest_request_url(s, 0), "https://m.example/own.json?x=1&t=0");
  s.manifest_url = "ftp://m.example/own.json";
  EXPECT_EQ(vu::manifest_request_url(s, 0).error().text(),
            "configuration error: update manifest URL must be http(s), got \"ftp\"");
}

TEST(ManifestSource, Rules) {
  struct Row {
    const char* name;
    std::string body;
    std::optional<vu::ReleaseMode> mode;  // none: nothing offered
  };
  json upper_sha = release();
  upper_sha["sha256"] = " " + std::string(64, 'A') + " ";
  const Row rows[] = {
      {"newer, no mode", manifest(release()), vu::ReleaseMode::Voluntary},
      {"schema 2", manifest(release(), {{"schema", 2}}), std::nullopt},
      {"schema 1.0", manifest(release(), {{"schema", 1.0}}), std::nullopt},
      {"schema \"1\"", manifest(release(), {{"schema", "1"}}), std::nullopt},
      {"app with spaces", manifest(release(), {{"app", "  vek-native "}}), vu::ReleaseMode::Voluntary},
      {"app in capitals", manifest(release(), {{"app", "VEK-NATIVE"}}), std::nullopt},
      {"other channel", manifest(release(), {{"channel", "beta"}}), std::nullopt},
      {"no linux entry", json({{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"},
                               {"platforms", {{"windows", release()}}}}).dump(), std::nullopt},
      {"platforms not an object", manifest(release(), {{"platforms", json::array()}}), std::nullopt},
      {"root an array", "[1,2]", std::nullopt},
      {"same version", manifest(release("0.2.54")), std::nullopt},
      {"fourth part", manifest(release("0.2.54.1")), vu::ReleaseMode::Voluntary},
      {"hyphen suffix", manifest(release("0.2.54-beta")), std::nullopt},
      {"older", manifest(release("0.2.9")), std::nullopt},
      {"ftp download", manifest({{"version", "0.3.0"}, {"download_url", "ftp://dl.example/x"}}), std::nullopt},
      {"relative download", manifest({{"version", "0.3.0"}, {"download_url", "/x.AppImage"}}), std::nullopt},
      {"plain http elsewhere", manifest({{"version", "0.3.0"}, {"download_url", "http://dl.example/x"}}), std::nullopt},
      {"plain http loopback", manifest({{"version", "0.3.0"}, {"download_url", "http://127.0.0.1:9/x"}}),
       vu::ReleaseMode::Voluntary},
      {"version a number", manifest({{"version", 3}, {"download_url", "https://dl.example/x"}}), std::nullopt},
      {"notify over min", manifest({{"version", "0.3.0"}, {"download_url", "https://d.example/x"}, {"mode", "NoTiFy"},
                                    {"min_version", "0.2.60"}}), vu::ReleaseMode::Force},
      {"notify at min", manifest({{"version", "0.3.0"}, {"download_url", "https://d.example/x"}, {"mode", "notify"},
                                  {"min_version", "0.2.54"}}), vu::ReleaseMode::Notify},
      {"force, low min", manifest({{"version", "0.3.0"}, {"download_url", "https://d.example/x"}, {"mode", "force"},
                                   {"min_version", "0.1"}}), vu::ReleaseMode::Force},
      {"invalid min ignored", manifest({{"version", "0.3.0"}, {"download_url", "https://d.example/x"}, {"mode", "notify"},
                                        {"min_version", "v9"}}), vu::ReleaseMode::Notify},
      {"mode of another type", manifest({{"version", "0.3.0"}, {"download_url", "https://d.example/x"}, {"mode", 3}}),
       vu::ReleaseMode::Voluntary},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = vu::read_manifest_release(200, r.body, settings());
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->has_value(), r.mode.has_value());
    if (r.mode) {
      EXPECT_EQ((*got)->mode, *r.mode);
    }
  }
}

TEST(ManifestSource, OptionalFieldsAndErrors) {
  json r = release(" 0.3.0 ");
  r["download_url"] = "  https://dl.example/vek.AppImage ";
  r["sha256"] = " " + std::string(64, 'A') + " ";
  r["changelog"] = "  fixes\n\n ";
  r["size"] = -1;
  r["published_at"] = -5;
  r["version_id"] = " v-1 ";
  auto got = vu::read_manifest_release(200, manifest(r), settings());
  ASSERT_TRUE(got && *got);
  const vu::ManifestRelease& m = **got;
  EXPECT_EQ(m.version, "0.3.0");
  EXPECT_EQ(m.download_url, "https://dl.example/vek.AppImage");
  EXPECT_EQ(m.sha256, std::string(64, 'a'));
  EXPECT_EQ(m.changelog, "  fixes");
  EXPECT_EQ(m.size, std::nullopt);
  EXPECT_EQ(m.published_at, -5);
  EXPECT_EQ(m.version_id, "v-1");

  for (int len : {63, 65}) {
    r["sha256"] = std::string(static_cast<std::size_t>(len), 'a');
    r["size"] = 12.5;
    r["changelog"] = " \n ";
    auto g = vu::read_manifest_release(200, manifest(r), settings());
    EXPECT_EQ((*g)->sha256, std::nullopt) << len;
    EXPECT_EQ((*g)->size, std::nullopt);
    EXPECT_EQ((*g)->changelog, std::nullopt);
  }

  EXPECT_EQ(vu::read_manifest_release(404, "{}", settings()).error().text(),
            "network error: manifest request failed with HTTP 404");
  auto text = vu::read_manifest_release(200, "plain text", settings());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, vu::UpdateError::Kind::InvalidResponse);
  EXPECT_EQ(text.error().message.rfind("invalid manifest JSON: ", 0), 0u) << text.error().message;
}

TEST(PolicySource, RequestUrls) {
  auto s = settings("stable");
  s.server = "https://p.example/base///?q=1#f";
  EXPECT_EQ(*vu::policy_request_url(s),
            "https://p.example/base/p/app_update_plugin/policy/get?app=vek-native&channel=stable&current_version=0.2.54&platform=linux");
  s.channel = "my beta/2";
  s.server = "https://p.example/";
  EXPECT_EQ(*vu::policy_request_url(s),
            "https://p.example/p/app_update_plugin/policy/get?app=vek-native&channel=my+beta%2F2&current_version=0.2.54&platform=linux");
  EXPECT_EQ(*vu::track_update_event_url(s), "https://p.example/p/app_update_plugin/stats/track");
  s.server = "";
  EXPECT_EQ(vu::policy_request_url(s).error().kind, vu::UpdateError::Kind::Configuration);
  EXPECT_EQ(vu::form_encode("a*b-c.d_e ~é"), "a*b-c.d_e+%7E%C3%A9");
}

TEST(PolicySource, Answers) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    std::string want;  // "release <version> <mode> id=<id> log=<changelog> every=<interval>", "none every=…" or the error text
  };
  auto ok = [](json data) { return json({{"ok", true}, {"data", data}}).dump(); };
  const Row rows[] = {
      {"force with spaces", 200, ok({{"decision", " Force "}, {"latest", {{"version", " 1.4.0 "}}}}),
       "release 1.4.0 force id= log=- every=-"},
      {"none with interval", 200, ok({{"decision", "none"}, {"check_interval_secs", 600}}), "none every=600"},
      {"interval zero", 200, ok({{"decision", "voluntary"}, {"check_interval_secs", 0},
                                 {"latest", {{"version", "2"}, {"id", " r2 "}, {"changelog", "\n  notes \n"}}}}),
       "release 2 voluntary id=r2 log=\n  notes every=0"},
      {"notify, latest null", 200, ok({{"decision", "notify"}, {"latest", nullptr}}), "none every=-"},
      {"blank version", 200, ok({{"decision", "voluntary"}, {"latest", {{"version", "   "}}}}),
       "invalid response: latest.version is missing or empty"},
      {"refusal bare", 404, R"({"ok":false})", "service UNKNOWN: HTTP 404"},
      {"refusal kept as sent", 200, R"({"ok":false,"code":" E42 ","message":""})", "service  E42 : "},
      {"refusal blank code", 403, R"({"ok":false,"code":"  ","message":"nope"})", "service UNKNOWN: nope"},
      {"ok under 503", 503, ok({{"decision", "force"}, {"latest", {{"version", "2"}}}}),
       "network error: unexpected HTTP status 503"},
      {"no data", 200, R"({"ok":true})", "invalid response: response has no data object"},
      {"plain text 502", 502, "Bad gateway", "network error: HTTP 502 with a non-JSON body"},
      {"fraction interval", 200, ok({{"check_interval_secs", 3600.0}}), "invalid"},
      {"negative interval", 200, ok({{"check_interval_secs", -1}}), "invalid"},
      {"published_at a string", 200, ok({{"decision", "force"}, {"latest", {{"version", "2"}, {"published_at", "x"}}}}),
       "invalid"},
      {"published_at too big", 200, R"({"ok":true,"data":{"latest":{"version":"2","published_at":9223372036854775808}}})",
       "invalid"},
      {"id a number", 200, ok({{"decision", "force"}, {"latest", {{"version", "2"}, {"id", 7}}}}), "invalid"},
      {"ok a string", 200, R"({"ok":"true","data":{}})", "invalid"},
      {"decision twice", 200, R"({"ok":true,"data":{"decision":"force","decision":"none"}})", "invalid"},
      {"unlisted twice is fine", 200, R"({"ok":true,"data":{"x":1,"x":2,"decision":"none"}})", "none every=-"},
      {"no ok", 200, R"({"data":{"decision":"none"}})", "invalid"},
      {"code a number under 404", 404, R"({"ok":false,"code":404})", "network error: HTTP 404 with a non-JSON body"},
      {"trailing garbage", 200, R"({"ok":true,"data":{}} x)", "invalid"},
      {"wrong spelling ignored", 200, ok({{"decision", "none"}, {"check_interval_s", "x"}}), "none every=-"},
      {"plain http installer elsewhere", 200,
       ok({{"decision", "force"}, {"latest", {{"version", "2"}, {"download_url", "http://dl.example/x.AppImage"}}}}),
       "none every=-"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = vu::parse_update_answer(r.status, r.body);
    std::string shown;
    if (!got) {
      const auto& e = got.error();
      if (e.kind == vu::UpdateError::Kind::Service) {
        shown = "service " + e.code + ": " + e.message;
      } else if (e.kind == vu::UpdateError::Kind::InvalidResponse && r.want == "invalid") {
        EXPECT_EQ(e.message.rfind("invalid policy response: ", 0), 0u) << e.message;
        shown = "invalid";
      } else {
        shown = e.text();
      }
    } else {
      auto every = got->check_interval_secs ? std::to_string(*got->check_interval_secs) : "-";
      if (got->release) {
        const auto& m = *got->release;
        shown = "release " + m.version + " " + std::string(vu::mode_text(m.mode)) + " id=" + m.version_id +
                " log=" + m.changelog.value_or("-") + " every=" + every;
        EXPECT_EQ(m.sha256, std::nullopt);
      } else {
        shown = "none every=" + every;
      }
    }
    EXPECT_EQ(shown, r.want);
  }
}

TEST(PolicySource, UsageEventBody) {
  EXPECT_EQ(vu::usage_event_body(vu::UpdateUsageEvent::Install, " abc"), R"({"event":"install","version_id":" abc"})");
  EXPECT_EQ(vu::usage_event_body(vu::UpdateUsageEvent::Download, "r\"1"), R"({"event":"download","version_id":"r\"1"})");
}

TEST(InstallerNaming, FileNames) {
  struct Row {
    const char* path;
    const char* version;
    vu::UpdatePlatform platform;
    const char* stem;
    const char* ext;
  };
  const auto W = vu::UpdatePlatform::Windows, L = vu::UpdatePlatform::Linux, M = vu::UpdatePlatform::Macos;
  const Row rows[] = {
      {"/rel/app-1.4.0-setup.exe", "1.4.0", W, "app-1.4.0-setup", "exe"},
      {"/rel/", "1.4.0", W, "VEKNative_1.4.0_windows", "exe"},
      {"/rel/", "1.4.0 beta", L, "VEKNative_1.4.0_beta_linux", "AppImage"},
      {"/installer.tar-gz", "1", W, "installer.tar-gz", "exe"},
      {"/setup.tar.gz", "1", M, "setup.tar", "gz"},
      {"/a.abcdefghijklm", "1", L, "a.abcdefghijklm", "AppImage"},
      {"/a.abcdefghijkl", "1", L, "a", "abcdefghijkl"},
      {"/.exe", "2.0", W, "VEKNative_2.0_windows", "exe"},
      {"/My%20Setup.exe", "1", W, "My_20Setup", "exe"},
      {"/__..x__y..__.AppImage", "1", L, "x__y", "AppImage"},
      {"/caf%C3%A9%%.msi", "1", W, "caf_C3_A9", "msi"},
      {"/._._", "v 1/2", L, "VEKNative_v_1_2_linux", "AppImage"},
  };
  for (const auto& r : rows) {
    auto [stem, ext] = vu::installer_file_name(r.path, r.version, r.platform);
    EXPECT_EQ(stem, r.stem) << r.path;
    EXPECT_EQ(ext, r.ext) << r.path;
  }
  EXPECT_EQ(vu::sanitize_file_stem("ä b"), "b");
  EXPECT_EQ(vu::sanitize_file_stem("x ä b"), "x_b");
  EXPECT_EQ(vu::quote_for_cmd("C:\\Users\\A \"B\"\\Downloads\\x.exe"), "\"C:\\Users\\A B\\Downloads\\x.exe\"");
}

TEST(InstallerNaming, DigestTable) {
  vu::ManifestRelease r;
  r.download_url = "  https://dl.example/digest-table.AppImage ";
  r.sha256 = std::string(64, 'B');
  vu::remember_release_digest(r);
  EXPECT_EQ(vu::release_digest_for("https://dl.example/digest-table.AppImage"), std::string(64, 'b'));
  EXPECT_EQ(vu::release_digest_for("\t https://dl.example/digest-table.AppImage\n"), std::string(64, 'b'));
  EXPECT_EQ(vu::release_digest_for("https://DL.example/digest-table.AppImage"), std::nullopt);
  r.sha256.reset();  // a release without digest keeps the older entry
  vu::remember_release_digest(r);
  EXPECT_EQ(vu::release_digest_for("https://dl.example/digest-table.AppImage"), std::string(64, 'b'));
}
