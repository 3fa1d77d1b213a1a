// Configuration root, settings folder, preferences, interface language and update overrides.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/config_root.hpp"
#include "env_guard.hpp"
#include "process.hpp"
#include "startup/locale.hpp"
#include "base/preferences.hpp"
#include "startup/update_overrides.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
namespace vs = veknative::startup;
using veknative::base::config_root;
using vektest::EnvGuard;

namespace {

using vektest::slurp;

}  // namespace

TEST(ConfigRoot, FirstNonEmptyCandidateDecides) {
  struct Case {
    const char* name;
    std::optional<std::string> root, xdg, home, appdata;
    fs::path expected;
  };
  const fs::path tmp = fs::temp_directory_path();
  const std::vector<Case> cases = {
      {"VEK_CONFIG_ROOT first", "/r", "/x", "/h", "/a", "/r/veknative"},
      {"empty root is skipped", "", "/x", "/h", "/a", "/x/veknative"},
      {"HOME joins .config", std::nullopt, std::nullopt, "/h", "/a", "/h/.config/veknative"},
      {"APPDATA last", std::nullopt, "", "", "/a", "/a/veknative"},
      {"blanks count (not trimmed)", " ", "/x", "/h", "/a", fs::path(" ") / "veknative"},
      {"none: twice below temp", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       tmp / "veknative" / "veknative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env{{"VEK_CONFIG_ROOT", c.root}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}, {"APPDATA", c.appdata}};
    EXPECT_EQ(config_root(), c.expected);
  }
}

TEST(ConfigRoot, SettingsFolderRule) {
  {
    EnvGuard env{{"VEK_NATIVE_CONFIG_DIR", "/s"}, {veknative::base::kLegacyConfigDirVar, "/l"}, {"APPDATA", "/a"}};
    EXPECT_EQ(veknative::base::settings_dir(), fs::path("/s"));
  }
  {
    EnvGuard env{{"VEK_NATIVE_CONFIG_DIR", std::nullopt}, {veknative::base::kLegacyConfigDirVar, "/l"}, {"APPDATA", "/a"}};
    EXPECT_EQ(veknative::base::settings_dir(), fs::path("/l"));
  }
  {
    EnvGuard env{{"VEK_NATIVE_CONFIG_DIR", std::nullopt}, {veknative::base::kLegacyConfigDirVar, std::nullopt}, {"APPDATA", "/a"}};
    EXPECT_EQ(veknative::base::settings_dir(), fs::path("/a/VEKNative"));
  }
  {
    // No settings folder (a Linux desktop): the file lives in the configuration root, where it is
    // read again.
    const vektest::TempFolder dir("vek-settings-no-folder-");
    EnvGuard env{{"VEK_NATIVE_CONFIG_DIR", std::nullopt}, {veknative::base::kLegacyConfigDirVar, std::nullopt},
                 {"APPDATA", std::nullopt},          {"VEK_CONFIG_ROOT", (dir / "root").string()}};
    EXPECT_FALSE(veknative::base::settings_dir());
    veknative::base::Preferences p = veknative::base::default_preferences();
    p.no_gradients = true;
    ASSERT_TRUE(veknative::base::save_preferences(p).ok());
    EXPECT_TRUE(fs::exists(dir / "root" / "veknative" / "preferences.json"));
    EXPECT_EQ(veknative::base::load_preferences(), p);
  }
}

TEST(Preferences, ReadingTable) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::function<void(const veknative::base::Preferences&)> check;
  };
  auto same_as_defaults = [](const veknative::base::Preferences& p) { EXPECT_EQ(p, veknative::base::default_preferences()); };
  const std::vector<Case> cases = {
      {"empty object", " {} \n", true, same_as_defaults},
      {"only keep_awake", R"({"keep_awake":"always"})", true,
       [](const veknative::base::Preferences& p) {
         auto d = veknative::base::default_preferences();
         d.keep_awake = veknative::base::KeepAwakeMode::Always;
         EXPECT_EQ(p, d);
       }},
      {"keep_awake object form", R"({"keep_awake":{"off":null}})", true,
       [](const veknative::base::Preferences& p) { EXPECT_EQ(p.keep_awake, veknative::base::KeepAwakeMode::Off); }},
      {"unknown keys skipped", R"({"theme":{"deep":[1,2,{"x":null}]},"sidebar_width":300})", true,
       [](const veknative::base::Preferences& p) { EXPECT_EQ(p.sidebar_width, 300.0f); }},
      {"reasoning null and empty", R"({"create_reasoning":""})", true,
       [](const veknative::base::Preferences& p) { EXPECT_EQ(p.create_reasoning, std::string()); }},
      {"array form with defaults at the end",
       R"([{"command":false,"alt":true,"shift":false,"key":"x"},[true,false,true,"y"],100.5])", true,
       [](const veknative::base::Preferences& p) {
         EXPECT_EQ(p.crop, (veknative::base::Shortcut{false, true, false, "x"}));
         EXPECT_EQ(p.fullscreen, (veknative::base::Shortcut{true, false, true, "y"}));
         EXPECT_EQ(p.sidebar_width, 100.5f);
         EXPECT_EQ(p.right_panel_width, 380.0f);
       }},
      {"keep_awake wrong case", R"({"keep_awake":"Working"})", false, nullptr},
      {"keep_awake unknown word", R"({"keep_awake":"sometimes"})", false, nullptr},
      {"half a chord", R"({"crop":{"command":true,"alt":false,"key":"s"}})", false, nullptr},
      {"chord array of three", R"({"crop":[true,false,true]})", false, nullptr},
      {"width as string", R"({"sidebar_width":"300"})", false, nullptr},
      {"repeated key", R"({"no_gradients":true,"no_gradients":false})", false, nullptr},
      {"repeated key inside a chord", R"({"crop":{"command":true,"alt":false,"shift":true,"key":"s","key":"t"}})", false, nullptr},
      {"repeated key in the array form's chord", R"([{"command":true,"alt":false,"shift":true,"key":"s","alt":true}])", false, nullptr},
      {"repeated key inside an unknown value is skipped with it", R"({"future":{"a":1,"a":2},"no_gradients":true})", true,
       [](const veknative::base::Preferences& p) { EXPECT_TRUE(p.no_gradients); }},
      {"trailing text", R"({} x)", false, nullptr},
      {"two values", R"({}{})", false, nullptr},
      {"too many array values", R"([null,null,null,null,null,null,null,null])", false, nullptr},
      {"not an object", R"("prefs")", false, nullptr},
      {"empty text", "", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = veknative::base::preferences_from_json(c.text);
    EXPECT_EQ(r.ok(), c.ok);
    if (r.ok() && c.check) c.check(*r);
  }
}

// Why a stored text does not read, in words that name the setting and what it holds, or where the
// JSON breaks off: never the reader's own error numbers or a check's inner vocabulary.
TEST(Preferences, AnUnreadableTextSaysWhyInWords) {
  struct Case {
    const char* text;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"appearance": "light", "language": )",
            "parse preferences: not JSON at line 1, column 37: unexpected end of input; expected '[', '{', or a literal"},
           {"", "parse preferences: the file is empty"},
           {" \n", "parse preferences: the file is empty"},
           {"\x01garbage", "parse preferences: not JSON at line 1, column 1: invalid literal"},
           {"[1, 2]", "the file holds a list of settings; its value 1, read as \"crop\": \"crop\" holds a number where a shortcut belongs"},
           {R"([[true,false,true,"s"], [true,false,true,"f"], 1, 2, null, "no"])",
            "the file holds a list of settings; its value 6, read as \"no_gradients\": \"no_gradients\" holds a text where true or false belongs"},
           {R"({"crop": "ctrl+shift+s"})", "\"crop\" holds a text where a shortcut belongs"},
           {R"({"crop":{"command":true,"alt":false,"key":"s"}})", "the shortcut \"crop\" lacks its \"shift\""},
           {R"({"fullscreen":[true,false,true]})", "the shortcut \"fullscreen\" holds 3 values where 4 belong"},
           {R"({"no_gradients": 1})", "\"no_gradients\" holds a number where true or false belongs"},
           {R"({"keep_awake":"sometimes"})", "\"keep_awake\" names no mode this program knows: \"sometimes\""},
           {R"("prefs")", "the file holds a text where a record of settings belongs"},
       }) {
    SCOPED_TRACE(c.text);
    auto r = veknative::base::preferences_from_json(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.why);
  }
}

TEST(Preferences, WrittenFormAndRoundTrip) {
  veknative::base::Preferences d = veknative::base::default_preferences();
  EXPECT_EQ(veknative::base::preferences_to_json(d),
            "{\n"
            "  \"crop\": {\n    \"command\": true,\n    \"alt\": false,\n    \"shift\": true,\n    \"key\": \"s\"\n  },\n"
            "  \"fullscreen\": {\n    \"command\": true,\n    \"alt\": false,\n    \"shift\": true,\n    \"key\": \"f\"\n  },\n"
            "  \"sidebar_width\": 272.0,\n"
            "  \"right_panel_width\": 380.0,\n"
            "  \"create_reasoning\": null,\n"
            "  \"no_gradients\": false,\n"
            "  \"keep_awake\": \"working\"\n"
            "}");
  veknative::base::Preferences p = d;
  p.sidebar_width = 0.1f;
  p.create_reasoning = "high";
  p.keep_awake = veknative::base::KeepAwakeMode::Off;
  p.crop.key = "f12";
  std::string text = veknative::base::preferences_to_json(p);
  EXPECT_NE(text.find("\"sidebar_width\": 0.1,"), std::string::npos) << text;
  auto back = veknative::base::preferences_from_json(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, p);
}

TEST(Preferences, SaveLoadCorruptAndLegacy) {
  const vektest::TempFolder dir("vek-settings-prefs-");
  fs::path settings = dir / "settings" / "deeper";
  fs::path appdata = dir / "appdata";
  EnvGuard env{{"VEK_NATIVE_CONFIG_DIR", settings.string()},
               {veknative::base::kLegacyConfigDirVar, std::nullopt},
               {"APPDATA", appdata.string()}};

  veknative::base::Preferences p = veknative::base::default_preferences();
  p.right_panel_width = 410.0f;
  p.no_gradients = true;
  ASSERT_TRUE(veknative::base::save_preferences(p).ok());  // creates the folders
  EXPECT_EQ(veknative::base::load_preferences(), p);
  EXPECT_EQ(slurp(settings / "preferences.json").back(), '}') << "no newline after the brace";
  for (const auto& entry : fs::directory_iterator(settings))
    EXPECT_EQ(entry.path().filename(), "preferences.json") << "no temporary file left behind";

  // A future key is dropped by the next save.
  std::ofstream(settings / "preferences.json") << R"({"theme":"dark","keep_awake":"always"})";
  auto loaded = veknative::base::load_preferences();
  EXPECT_EQ(loaded.keep_awake, veknative::base::KeepAwakeMode::Always);
  ASSERT_TRUE(veknative::base::save_preferences(loaded).ok());
  EXPECT_EQ(slurp(settings / "preferences.json").find("theme"), std::string::npos);

  // Corrupt file and no legacy file: the defaults, silently.
  std::ofstream(settings / "preferences.json", std::ios::trunc) << R"({"crop": {"command": tr)";
  EXPECT_EQ(veknative::base::load_preferences(), veknative::base::default_preferences());

  // Corrupt file with a legacy file: the legacy values, and the legacy file stays untouched.
  fs::create_directories(appdata / veknative::base::kLegacyPreferencesFolder);
  const std::string legacy = R"({"sidebar_width": 222})";
  std::ofstream(appdata / veknative::base::kLegacyPreferencesFolder / "preferences.json") << legacy;
  EXPECT_EQ(veknative::base::load_preferences().sidebar_width, 222.0f);
  EXPECT_EQ(slurp(appdata / veknative::base::kLegacyPreferencesFolder / "preferences.json"), legacy);

  // Without a settings variable the file lives under APPDATA/VEKNative.
  {
    EnvGuard no_dir{{"VEK_NATIVE_CONFIG_DIR", std::nullopt}};
    EXPECT_EQ(veknative::base::load_preferences().sidebar_width, 222.0f);
    ASSERT_TRUE(veknative::base::save_preferences(veknative::base::default_preferences()).ok());
    EXPECT_TRUE(fs::exists(appdata / "VEKNative" / "preferences.json"));
  }

  // A save that cannot write leaves the old file whole.
  std::string before = slurp(appdata / "VEKNative" / "preferences.json");
  {
    EnvGuard blocked{{"VEK_NATIVE_CONFIG_DIR", (appdata / "VEKNative" / "preferences.json").string()}};
    auto st = veknative::base::save_preferences(p);
    EXPECT_FALSE(st.ok());
  }
  EXPECT_EQ(slurp(appdata / "VEKNative" / "preferences.json"), before);
}

// Without a settings variable or APPDATA (a Linux desktop) the file lives in the configuration
// root, where the window writes it, and the window's look comes back with the rest.
TEST(Preferences, KeptInTheConfigurationRootWithTheLook) {
  const vektest::TempFolder dir("vek-settings-root-");
  EnvGuard env{{"VEK_NATIVE_CONFIG_DIR", std::nullopt},
               {veknative::base::kLegacyConfigDirVar, std::nullopt},
               {"APPDATA", std::nullopt},
               {"VEK_CONFIG_ROOT", std::nullopt},
               {"XDG_CONFIG_HOME", (dir / "xdg").string()}};
  const fs::path file = dir / "xdg" / "veknative" / "preferences.json";
  ASSERT_EQ(veknative::base::preferences_path(), file);
  EXPECT_EQ(veknative::base::preferences_file(dir / "other"), dir / "other" / "preferences.json");

  veknative::base::Preferences p = veknative::base::default_preferences();
  p.language = "zh";
  p.appearance = 1;
  p.font_size = 18;
  p.create_reasoning = "high";
  p.runtime_mirror = "https://127.0.0.1:8443/node/26.13.1";
  ASSERT_TRUE(veknative::base::save_preferences(p).ok());
  EXPECT_EQ(veknative::base::load_preferences(), p);
  EXPECT_EQ(veknative::base::load_preferences_from(file), p);
  const std::string text = slurp(file);
  EXPECT_NE(text.find("\"language\": \"zh\",\n  \"appearance\": \"light\",\n  \"font_size\": 18,\n"
                      "  \"runtime_mirror\": \"https://127.0.0.1:8443/node/26.13.1\"\n}"),
            std::string::npos)
      << text;

  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{R"({"appearance":"system"})", true}, Case{R"({"language":"fr"})", false},
                        Case{R"({"appearance":1})", false}, Case{R"({"font_size":21})", false},
                        Case{R"({"font_size":"14"})", false}, Case{R"({"font_size":12})", true},
                        Case{R"({"runtime_mirror":null})", true}, Case{R"({"runtime_mirror":8443})", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(veknative::base::preferences_from_json(c.text).ok(), c.ok);
  }
}

TEST(Locale, DetectTable) {
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    vs::Language expected;
  };
  using L = vs::Language;
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, L::Chinese},
      {"C", std::nullopt, "zh_CN.UTF-8", L::English},
      {"   ", std::nullopt, "zh_TW", L::Chinese},
      {std::nullopt, std::nullopt, "Chinese (Simplified)_China.936", L::Chinese},
      {std::nullopt, std::nullopt, "ZH", L::Chinese},
      {std::nullopt, std::nullopt, "zh-Hant", L::Chinese},
      {std::nullopt, std::nullopt, "zh.GBK", L::Chinese},
      {std::nullopt, std::nullopt, "zhuang", L::English},
      {std::nullopt, std::nullopt, "zh@pinyin", L::English},
      {std::nullopt, std::nullopt, "zhx", L::English},
      {std::nullopt, "en_US.UTF-8", "zh_CN", L::English},
      {std::nullopt, std::nullopt, "POSIX", L::English},
      {"", "", "", L::Chinese},
  };
  for (const auto& c : cases) {
    vs::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      std::string n = name;
      return n == "LC_ALL" ? c.lc_all : n == "LC_MESSAGES" ? c.lc_messages : n == "LANG" ? c.lang : std::nullopt;
    };
    EXPECT_EQ(vs::detect_locale(env), c.expected)
        << c.lc_all.value_or("-") << "|" << c.lc_messages.value_or("-") << "|" << c.lang.value_or("-");
  }
}

TEST(Locale, LocalizedPick) {
  using Map = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(vs::localized_text_pick(vs::LocalizedText{std::string("plain")}, "zh"), "plain");
  EXPECT_EQ(vs::localized_text_pick(Map{{"zh-hans", "简"}, {"en", "E"}}, "ZH-TW "), "简");
  EXPECT_EQ(vs::localized_text_pick(Map{{"en", "E"}, {"fr", "F"}}, "fr"), "F");
  EXPECT_EQ(vs::localized_text_pick(Map{{"de", "D"}}, "fr"), "D");
  EXPECT_EQ(vs::localized_text_pick(Map{}, "fr"), "");
  EXPECT_EQ(vs::plugin_display_title(vs::LocalizedText{Map{{"en", "   "}}}, "pkg", "en"), "pkg");
  EXPECT_EQ(vs::plugin_display_description(vs::LocalizedText{Map{{"en", "  "}}}, "plain", "en"), std::nullopt);
  EXPECT_EQ(vs::plugin_display_description(std::nullopt, " plain ", "en"), "plain");
}

TEST(UpdateOverrides, WordAndFirstCallWins) {
  using S = vs::UpdateSource;
  EXPECT_EQ(vs::parse_update_source(" Plugin "), S::Plugin);
  EXPECT_EQ(vs::parse_update_source("MANIFEST"), S::Manifest);
  for (const char* bad : {"manifests", "plug-in", "", "  "}) EXPECT_FALSE(vs::parse_update_source(bad)) << bad;

  EXPECT_FALSE(vs::recorded_update_overrides());
  vs::remember_update_overrides({"plugin", "https://m/one.json", "beta"});
  vs::remember_update_overrides({"manifest", std::nullopt, std::nullopt});
  auto got = vs::recorded_update_overrides();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, "plugin");
  EXPECT_EQ(got->manifest, "https://m/one.json");
  EXPECT_EQ(got->channel, "beta");
}
