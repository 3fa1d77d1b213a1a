// The settings window and the About dialog drawn offscreen: the section list's messages, the
// Display page's switches at each keep-awake level, the Config file page's sizes and texts, and a
// picture of every page and of the About dialog in both languages and both appearances under
// artefacts/settings_window.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/self_update/state.hpp"
#include "app/window/state.hpp"
#include "app/settings/about.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/update.hpp"
#include "app/settings/view.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "app_harness.hpp"
#include "ui/palette.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

namespace K = kind;
using json = nlohmann::json;

// A window whose Host describes three namespaces, one chosen with a typed form and a refusal shown.
void furnish(App& a) {
  vek::wire::SettingsDescribeValue all;
  all.writable = true;
  all.has_document = true;
  auto ns = [](std::string id, std::string applies, json value, const char* schema, double revision) {
    vek::wire::SettingsNamespaceView v;
    v.ns = std::move(id);
    v.applies = std::move(applies);
    v.value = std::move(value);
    v.schema = json::parse(schema);
    v.revision = revision;
    return v;
  };
  all.namespaces.push_back(ns("permission", "new sessions", {{"defaultPreset", "workspace-write"}, {"askOnRisk", true}, {"mode", "ask"}},
                              R"({"uid":"r","refs":{"r":{"type":"object","dict":{"defaultPreset":"s","askOnRisk":"b","mode":"u"}},
                                 "s":{"type":"string"},"b":{"type":"boolean"},"u":{"type":"union","list":["c1","c2"]},
                                 "c1":{"type":"const","value":"ask"},"c2":{"type":"const","value":"auto"}}})",
                              3));
  all.namespaces.push_back(ns("worktree", "sessions", {{"maxParallel", 4}}, R"({"uid":"r","refs":{"r":{"type":"object","dict":{"maxParallel":"n"}},"n":{"type":"number","meta":{"min":1,"max":16}}}})", 2.5));
  all.namespaces.push_back(ns("telemetry", "host", json::object(), "null", 12));
  a.session_model.settings = std::move(all);
  settings::select_namespace(a.settings, a.session_model, "permission");
  a.settings.page_notice = "invalid JSON: parse error at line 1, column 2: syntax error while parsing object key";
  a.window_size = {1180, 860};
}

// Every line the settings window draws, in the light appearance, at the size given.
std::set<std::string> drawn_lines(const App& a, toolkit::Size size) {
  toolkit::DrawnTextCollector drawn;
  toolkit::render_to_image(view_settings(a), size, 1, ui::app_theme(1));
  std::set<std::string> lines;
  for (const auto& l : drawn.lines()) lines.insert(l.text);
  return lines;
}

TEST(SettingsWindowView, EveryPageInBothLanguagesAndAppearances) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  furnish(a);
  const std::pair<std::uint8_t, const char*> pages[] = {{0, "general"}, {4, "plugins"}, {5, "presets"}, {6, "config"}, {7, "display"}, {3, "models"}};
  for (const auto& [section, name] : pages) {
    a.settings.settings_section = section;
    a.settings.shortcuts_editor_open = section == 0;
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
      for (int appearance : {1, 0}) {
        a.appearance = static_cast<std::uint8_t>(appearance);
        const std::string file = std::string(name) + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
        QImage image = testing::save_artefact(view_settings(a), {1040, 784}, appearance, "settings_window", file, 1);
        EXPECT_FALSE(image.isNull()) << file;
      }
    }
  }
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
    for (int appearance : {1, 0}) {
      a.appearance = static_cast<std::uint8_t>(appearance);
      const std::string file = std::string("about") + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
      EXPECT_FALSE(testing::save_artefact(view_about_dialog(a), {470, 420}, appearance, "settings_window", file).isNull());
    }
  }
}

// The line under the shortcut editors names the registered chords as their keycaps do.
TEST(SettingsWindowView, TheSystemWideLineWritesTheChordsAsTheKeycapsDo) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  a.window_size = {1040, 1400};
  a.settings.settings_section = 0;
  a.settings.shortcuts_editor_open = true;
  a.settings.shortcuts_registered = true;
  const std::set<std::string> lines = drawn_lines(a, {1040, 1400});
  EXPECT_TRUE(lines.count("System-wide shortcuts: Ctrl+Shift+S / Ctrl+Shift+F"));
  for (const auto& l : lines) EXPECT_EQ(l.find("CTRL+"), std::string::npos) << l;
}

TEST(SettingsWindowView, SectionListSendsItsMessages) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  a.window_size = {1040, 784};
  testing::ViewProbe probe(view_settings(a), {1040, 784}, ui::app_theme(1));
  std::vector<Message> seen = probe.scan(100, 70, 400, 6);
  std::vector<Message> expected;
  for (std::uint8_t s : {0, 1, 2, 3, 4, 5, 7}) expected.push_back(msg::SettingsSectionSelect(s));
  expected.push_back(msg::ConfigSectionOpen());
  EXPECT_EQ(seen, expected);
}

TEST(SettingsWindowView, KeepAwakeSwitchesSendTheNextLevel) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  // At each level: what "Prevent system sleep" and "Keep the system awake when idle" send.
  const std::uint8_t expected[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (std::uint8_t level = 0; level < 3; ++level) {
    a.prefs.keep_awake_mode = level;
    testing::ViewProbe probe(settings_view::display_page(a, ui::palette_for(1)), {700, 900}, ui::app_theme(1));
    std::vector<Message> sent;
    for (auto& m : probe.scan(700 - 16 - 22, 0, 900, 4))
      if (m.kind() == K::KeepAwakeModeSet) sent.push_back(m);
    ASSERT_EQ(sent.size(), 2u) << int(level);
    EXPECT_EQ(sent[0], msg::KeepAwakeModeSet(expected[level][0])) << int(level);
    EXPECT_EQ(sent[1], msg::KeepAwakeModeSet(expected[level][1])) << int(level);
  }
}

// A failed keep-awake request is told under the system power switches in the faint text of the
// status line above it, in both appearances: a plain report, not a warning.
TEST(SettingsWindowView, AFailedSleepRequestIsToldInFaintText) {
  testing::gui();
  testing::Harness h(testing::english());
  const std::string failure = "System sleep action failed: the power request was refused";
  for (int appearance : {1, 0}) {
    SCOPED_TRACE(appearance);
    const ui::Palette& p = ui::palette_for(appearance);
    settings_view::SettingsView v(h.app());
    v.keep_awake_report = platform::KeepAwakeReport{"the power request was refused", "test", false, true};
    toolkit::DrawnTextCollector drawn;
    const QImage image = toolkit::render_to_image(settings_view::display_page(v, p), {700, 900}, 1, ui::app_theme(appearance));
    std::optional<toolkit::Rect> line;
    for (const auto& l : drawn.lines())
      if (l.text == failure) line = l.bounds;
    ASSERT_TRUE(line) << "no failure line";
    // The glyphs' fully inked pixels: those within a small step of one of the two colours.
    const auto near = [](const QColor& c, const toolkit::Color& want) {
      return std::abs(c.redF() - want.r) + std::abs(c.greenF() - want.g) + std::abs(c.blueF() - want.b) < 0.08;
    };
    int faint = 0, amber = 0;
    for (int y = int(line->y); y < int(line->y + line->height); ++y)
      for (int x = int(line->x); x < int(line->x + line->width); ++x) {
        const QColor c = image.pixelColor(x, y);
        faint += near(c, p.faint);
        amber += near(c, p.amber);
      }
    EXPECT_GT(faint, 20);
    EXPECT_EQ(amber, 0);
  }
}

// The page buttons: Discard (the small text button) on the sunken fill with a muted label, Save
// (the primary button) with the dark label on the accent, in both appearances.
TEST(SettingsWindowView, ThePagesButtonsHaveTheirFillsAndLabels) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  furnish(a);
  a.settings.settings_section = 6;
  a.window_size = {1180, 1900};  // the whole page in view, its footer included
  for (int appearance : {1, 0}) {
    SCOPED_TRACE(appearance);
    a.appearance = static_cast<std::uint8_t>(appearance);
    const auto& p = ui::palette_for(appearance == 1);
    toolkit::DrawnTextCollector drawn;
    const QImage image = toolkit::render_to_image(view_settings(a), {1040, 1824}, 1, ui::app_theme(appearance));
    std::optional<toolkit::Rect> discard, save;
    for (const auto& l : drawn.lines()) {
      if (l.text == "Discard") discard = l.bounds;
      if (l.text == "Save" && (!save || l.bounds.y > save->y)) save = l.bounds;  // the footer's, the lowest
    }
    ASSERT_TRUE(discard && save);
    const QColor fill = image.pixelColor(int(discard->x - 5), int(discard->y + discard->height / 2));
    EXPECT_EQ(fill.rgb(), QColor::fromRgbF(p.sunken.r, p.sunken.g, p.sunken.b).rgb()) << fill.name().toStdString();
    int dark = 0;
    for (int y = int(save->y); y < int(save->y + save->height); ++y)
      for (int x = int(save->x); x < int(save->x + save->width); ++x) {
        const QColor c = image.pixelColor(x, y);
        dark += c.red() < 90 && c.green() < 90 && c.blue() < 90;
      }
    EXPECT_GT(dark, 5) << "Save's label is not the dark one";
  }
}

TEST(SettingsWindowView, ConfigPageSizesAndTexts) {
  EXPECT_EQ(settings_view::config_editor_height(600), 220);
  EXPECT_EQ(settings_view::config_editor_height(800), 360);
  EXPECT_EQ(settings_view::config_editor_height(1400), 460);
  EXPECT_EQ(settings_view::revision_text(3), "3");
  EXPECT_EQ(settings_view::revision_text(2.5), "2.5");

  HostRuntimeInfo info;
  info.source = host::HostSource::Url;
  auto rows = about::host_runtime_rows(info, UiLanguage::English);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Host runtime", "manual URL · version unknown"}));
  EXPECT_EQ(rows[1].second, "unknown (remote Host, not probed)");
  // A Host on a loopback address is this computer's: never called remote.
  EXPECT_EQ(about::host_runtime_rows(info, UiLanguage::English, true)[1].second, "unknown (local Host, not probed)");
  EXPECT_EQ(about::host_runtime_rows(info, UiLanguage::Chinese, true)[1].second, "未知（本机 Host，未探测）");
  info.source = host::HostSource::Npx;
  info.version = "0.2.7";
  info.note = "pinned";
  rows = about::host_runtime_rows(info, UiLanguage::English);
  EXPECT_EQ(rows[0].second, "npx · 0.2.7 (pinned)");
  EXPECT_EQ(rows[1].second, "verified (supports >=0.2.0 <0.3.0)");
  info.note = "other";
  info.version = "0.4.0";
  rows = about::host_runtime_rows(info, UiLanguage::English);
  EXPECT_EQ(rows[0].second, "npx · 0.4.0");
  EXPECT_EQ(rows[1].second, "above the verified range (>=0.2.0 <0.3.0); unknown fields are likely");
}

// The Host's runtime and support rows stand only for a Host whose start the window knows of.
TEST(SettingsWindowView, AboutShowsHostRowsOnlyWithARuntimeRecord) {
  testing::gui();
  testing::Harness h(testing::english());
  auto height = [&] {
    return toolkit::measure(view_about_dialog(h.app()), toolkit::Limits{{0, 0}, {520, toolkit::kInfinity}}).height;
  };
  ASSERT_FALSE(h.app().host_runtime);
  const float without = height();
  h.app().host_runtime = HostRuntimeInfo{host::HostSource::Url, {}, {}, {}, {}};
  EXPECT_GT(height(), without + 20) << "two rows more";
  // A Host typed as a loopback address runs on this computer: the card does not call it remote.
  auto support = [&] {
    toolkit::DrawnTextCollector lines;
    toolkit::render_to_image(view_about_dialog(h.app()), {470, 900}, 1, ui::app_theme(h.app().appearance));
    for (const auto& l : lines.lines())
      if (l.text.rfind("unknown (", 0) == 0) return l.text;
    return std::string();
  };
  h.app().host_endpoint = HostEndpoint{"http://127.0.0.1:7777", {}};
  EXPECT_EQ(support(), "unknown (local Host, not probed)");
  h.app().host_endpoint = HostEndpoint{"https://build.example.test", {}};
  EXPECT_EQ(support(), "unknown (remote Host, not probed)");
}

// A thinking level the current model does not list: the five built-in ids keep their English
// names in both languages, any other id reads as it stands.
TEST(SettingsWindowView, AnUnlistedThinkingLevelKeepsItsEnglishName) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  a.window_size = {1040, 1400};
  a.settings.settings_section = 0;
  const std::pair<const char*, const char*> cases[] = {
      {"max", "Max"}, {"high", "High"}, {"medium", "Medium"}, {"low", "Low"}, {"off", "Off"}, {"turbo-2", "turbo-2"}};
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    a.ui_language = language;
    for (const auto& [id, shown] : cases) {
      a.prefs.composer_reasoning = std::string(id);
      EXPECT_TRUE(drawn_lines(a, {1040, 1400}).count(shown)) << id << (language == UiLanguage::Chinese ? " zh" : " en");
    }
  }
}

// The copies of the program the window's services find ahead of it on the search path each show
// as a notice in the About card, in the interface language; without copies the card has none.
TEST(SettingsWindowView, AboutWarnsOfEveryEarlierCopyOnTheSearchPath) {
  testing::gui();
  struct Copies : WindowServices {
    std::vector<std::string> earlier_copies_on_path() override { return {"/opt/old/veknative", "/usr/local/bin/veknative"}; }
  };
  auto drawn = [](const App& a) {
    toolkit::DrawnTextCollector lines;
    EXPECT_FALSE(toolkit::render_to_image(view_about_dialog(a), {470, 900}, 1, ui::app_theme(a.appearance)).isNull());
    std::string all;
    for (const auto& l : lines.lines()) all += l.text + "\n";
    return all;
  };
  testing::HarnessOptions o = testing::english();
  o.prepare_services = [](testing::Harness& h) { h.window = std::make_shared<Copies>(); };
  testing::Harness h(o);
  std::string text = drawn(h.app());
  const auto first = text.find("/opt/old/veknative"), second = text.find("/usr/local/bin/veknative");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << "in the search path's order";
  EXPECT_NE(text.find("Note\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Another copy of the client starts first"), std::string::npos) << text;
  EXPECT_FALSE(testing::save_artefact(view_about_dialog(h.app()), {470, 620}, 1, "settings_window", "about_earlier_copies").isNull());
  h.app().ui_language = UiLanguage::Chinese;
  text = drawn(h.app());
  EXPECT_NE(text.find("注意\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/opt/old/veknative"), std::string::npos) << text;

  testing::Harness plain(testing::english());
  text = drawn(plain.app());
  EXPECT_EQ(text.find("Note\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Another copy"), std::string::npos) << text;
}

TEST(SettingsWindowView, AboutCopyPutsTheAddressOnTheClipboard) {
  testing::Harness h;
  auto clipboard = std::make_shared<testing::FakeClipboard>();
  h.app().window.clipboard = clipboard;
  h.app().ui_language = UiLanguage::English;
  h.deliver(msg::AboutEmailCopy());
  EXPECT_EQ(clipboard->written, (std::vector<std::string>{std::string(about::kContactEmail)}));
  EXPECT_EQ(h.app().session_model.status_line, "copied to the clipboard");
}

}  // namespace
}  // namespace veknative::app

namespace veknative::app::view_test_about {

namespace K = kind;

TEST(SettingsWindowView, UpdateCheckWaitCountsWholeSecondsDown) {
  struct Case {
    std::optional<std::uint64_t> interval;
    double elapsed;
    std::optional<std::uint64_t> shown;
  };
  const Case cases[] = {
      {std::nullopt, 0, 1800}, {60, 0.6, 59}, {60, 59.7, 1}, {60, 60, std::nullopt}, {60, 75, std::nullopt}, {60, -5, 60},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings_view::seconds_to_next_check(c.interval, c.elapsed), c.shown) << c.elapsed;
}

// What the About & updates card's controls send in each state of the checks.
TEST(SettingsWindowView, AboutCardOffersTheCheckAndTheFoundRelease) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  auto sent = [&a] {
    std::set<MessageKind> kinds;
    testing::ViewProbe probe(settings_view::general_page(a, ui::palette_for(1)), {700, 2400}, ui::app_theme(1));
    for (float x = 24; x < 700; x += 32)
      for (auto& m : probe.scan(x, 600, 2400, 6))
        if (m.kind() == K::UpdateCheckNow || m.kind() == K::UpdateShow) kinds.insert(m.kind());
    return kinds;
  };
  auto& u = a.updates.updater;
  EXPECT_EQ(sent(), (std::set<MessageKind>{K::UpdateCheckNow}));
  u.status = CheckStatus::Checking;
  EXPECT_EQ(sent(), (std::set<MessageKind>{})) << "a running check shows a spinner, not the button";
  u.status = CheckStatus::Available;
  u.offer = UpdateRelease{};
  u.offer->version = "9.9.9";
  EXPECT_EQ(sent(), (std::set<MessageKind>{K::UpdateCheckNow, K::UpdateShow}));
  u.dialog_open = true;
  EXPECT_EQ(sent(), (std::set<MessageKind>{K::UpdateCheckNow}));
}

// The About card's status box after each kind of check, in both languages: the wait the source
// suggests only after a check it answered with one; a failure with the system's words quoted;
// a build without an update server says so plainly.
TEST(SettingsWindowView, AboutCardTellsWhatTheLastCheckFound) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  auto drawn = [&a] {
    toolkit::DrawnTextCollector lines;
    EXPECT_FALSE(toolkit::render_to_image(settings_view::general_page(a, ui::palette_for(1)), {700, 2400}, 1, ui::app_theme(1)).isNull());
    std::string all;
    for (const auto& l : lines.lines()) all += l.text + "\n";
    return all;
  };
  auto& u = a.updates.updater;
  struct Case {
    const char* what;
    CheckStatus status;
    std::string error;
    bool no_server;
    std::optional<std::uint64_t> interval;
    std::vector<std::string> en_shown, en_absent, zh_shown, zh_absent;
  };
  const std::vector<Case> cases = {
      {"answered with an interval", CheckStatus::UpToDate, "", false, 600,
       {"The service suggests checking again in 600s."}, {}, {"服务建议 600 秒后再检查。"}, {}},
      {"answered without one", CheckStatus::UpToDate, "", false, std::nullopt, {}, {"suggests checking"}, {}, {"服务建议"}},
      {"not reached (an interval from an earlier answer)", CheckStatus::Failed,
       "network error: GET https://r.example/x: Host not found", false, 600,
       {"Update check failed: “network error: GET https://r.example/x: Host not found”"}, {"suggests checking", "1800"},
       {"更新检查失败：“network error: GET https://r.example/x: Host not found”"}, {"服务建议"}},
      {"no update server in this build", CheckStatus::Failed, "no update server is configured for this build", true,
       std::nullopt, {"No update server is configured for this build."}, {"Update check failed", "suggests checking"},
       {"此版本未配置更新服务器。"}, {"检查更新失败", "服务建议", "no update server"}},
  };
  for (const auto& c : cases) {
    u.status = c.status;
    u.error = c.error;
    u.no_server = c.no_server;
    u.check_interval_secs = c.interval;
    u.last_check = h.clock->now();
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
      a.ui_language = language;
      const bool chinese = language == UiLanguage::Chinese;
      const std::string text = drawn();
      for (const auto& want : chinese ? c.zh_shown : c.en_shown) EXPECT_NE(text.find(want), std::string::npos) << c.what << ": " << want << "\n" << text;
      for (const auto& not_want : chinese ? c.zh_absent : c.en_absent)
        EXPECT_EQ(text.find(not_want), std::string::npos) << c.what << ": " << not_want << "\n" << text;
    }
  }
}

}  // namespace veknative::app::view_test_about

namespace veknative::app::view_test_switch {

// The switch on a section card: in both appearances the white knob of an off switch stands out
// from its track, and an on switch's track is the accent.
TEST(SettingsSwitchView, OffKnobStandsOutFromItsTrackOnTheCard) {
  const auto colour_at = [](const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return toolkit::Color{static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()), 1};
  };
  for (int appearance : {0, 1}) {
    SCOPED_TRACE(appearance);
    const ui::Palette& p = ui::palette_for(appearance);
    for (bool on : {false, true}) {
      // The switch at (8, 8), 44 x 24: the knob's centre 12 px in from the side it sits on, the
      // bare track 12 px in from the other side.
      testing::ViewProbe probe(toolkit::container(settings_view::toggle(p, on, msg::SettingsClose()))
                                   .padding(8)
                                   .width(toolkit::Length::fixed(60))
                                   .height(toolkit::Length::fixed(40))
                                   .style(toolkit::BoxStyle{p.hover, std::nullopt, {}, {}}),
                               {60, 40}, ui::app_theme(appearance));
      const QImage image = probe.render();
      const toolkit::Color knob = colour_at(image, on ? 40 : 20, 20), track = colour_at(image, on ? 20 : 40, 20);
      EXPECT_GT(ui::contrast_ratio(knob, track), 1.5f) << (on ? "on" : "off");
      if (on) {
        EXPECT_LT(ui::contrast_ratio(track, p.accent), 1.05f);
      }
    }
  }
}

}  // namespace veknative::app::view_test_switch
