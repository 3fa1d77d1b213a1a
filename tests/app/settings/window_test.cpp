// The settings window's messages run headless against the fake Host link: the General setters,
// the keep-awake switches with what preferences.json keeps, and the Config file page's namespace
// choice, typed form and raw document with the settings/replace each save sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/payloads.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/models/payloads.hpp"
#include "app_harness.hpp"
#include "base/atomic_file.hpp"
#include "app/window/view_root.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using json = nlohmann::json;
using testing::commands_of;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;
using Edit = toolkit::EditorAction;

// A connected window whose Host describes two namespaces: "ui" with a typed schema (a nested
// number 1..10, a switch, a choice) at revision 5, and "root", whose whole value is one text.
struct SettingsWindow {
  // The page's notice as the page words it in the window's language.
  std::optional<std::string> notice() { return notice_in(h.app().ui_language); }
  std::optional<std::string> notice_in(ui::UiLanguage language) {
    const auto& n = h.app().settings.page_notice;
    if (!n) return std::nullopt;
    return n->render(language);
  }
  SettingsWindow() : h(testing::english()) {
    testing::connect_chosen(h);
    vek::wire::SettingsDescribeValue all;
    all.writable = true;
    all.namespaces.push_back(ns("ui", ui_value(), R"({"uid":"r","refs":{
        "r":{"type":"object","dict":{"limits":"l","on":"t","role":"u"}},
        "l":{"type":"object","dict":{"max":"n"}},
        "n":{"type":"number","meta":{"min":1,"max":10}},"t":{"type":"boolean"},
        "u":{"type":"union","list":["c1","c2"]},
        "c1":{"type":"const","value":"read"},"c2":{"type":"const","value":"write"}}})", 5));
    all.namespaces.push_back(ns("root", "plain", R"({"uid":"r","refs":{"r":{"type":"string"}}})", 2));
    h.app().on_host_event(ev::SettingsLoaded{std::move(all)});
    h.take_commands();
  }
  static json ui_value() { return json::parse(R"({"limits":{"max":4},"on":true,"role":"read","extra":[1]})"); }
  static vek::wire::SettingsNamespaceView ns(std::string id, json value, std::string_view schema, double revision) {
    vek::wire::SettingsNamespaceView v;
    v.ns = std::move(id);
    v.value = std::move(value);
    v.schema = json::parse(schema);
    v.revision = revision;
    return v;
  }
  App& app() { return h.app(); }
  void send(Message m) { h.deliver(std::move(m)); }
  std::string draft(const std::string& ns, const std::string& key) {
    auto it = app().settings.namespace_drafts.find({ns, key});
    return it == app().settings.namespace_drafts.end() ? "<none>" : it->second;
  }
  json stored_preferences() { return json::parse(base::read_file(h.root() / "preferences.json").value()); }
  testing::Harness h;
};

TEST(SettingsWindow, GeneralSettersClampAndCloseTheDropDown) {
  SettingsWindow w;
  w.send(msg::SettingsOpen());
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::Settings);
  EXPECT_EQ(w.h.take_command_names(), (std::vector<std::string>{"LoadSettings"}));
  EXPECT_EQ(w.app().session_model.status_line, "loading settings…");

  w.send(msg::SettingsDropdownToggle(SettingsList::TextSize));
  EXPECT_EQ(w.app().settings.settings_dropdown, SettingsList::TextSize);
  w.send(msg::FontSizeSet(13));
  EXPECT_FALSE(w.app().settings.settings_dropdown) << "a setter closes the drop-down";
  EXPECT_EQ(w.app().prefs.font_size, 13);
  w.send(msg::FontSizeSet(5));
  EXPECT_EQ(w.app().prefs.font_size, 12);
  w.send(msg::FontSizeSet(40));
  EXPECT_EQ(w.app().prefs.font_size, 20);
  w.send(msg::ThinkingPreviewLinesSet(1));
  EXPECT_EQ(w.app().prefs.thinking_preview_lines, 2u);
  w.send(msg::ThinkingPreviewLinesSet(100));
  EXPECT_EQ(w.app().prefs.thinking_preview_lines, 8u);

  // The same drop-down again closes it; the anchor falls back near the bottom-right corner.
  w.app().cursor_position = {0, 0};
  w.send(msg::SettingsDropdownToggle(SettingsList::Language));
  EXPECT_EQ(w.app().settings.dropdown_anchor, (toolkit::Point{w.app().window_size.width - 320.0f,
                                                              w.app().window_size.height - 300.0f}));
  w.send(msg::SettingsDropdownToggle(SettingsList::Language));
  EXPECT_FALSE(w.app().settings.settings_dropdown);

  // The language counter rises only when the language changes.
  const auto before = w.app().settings.language_changes;
  w.send(msg::LanguageChoose(1));
  w.send(msg::LanguageChoose(1));
  EXPECT_TRUE(is_chinese(w.app().ui_language));
  EXPECT_EQ(w.app().settings.language_changes, before + 1);
  w.send(msg::LanguageChoose(0));
  EXPECT_EQ(w.app().settings.language_changes, before + 2);

  w.send(msg::ToolStepCollapseChoose("always"));
  EXPECT_TRUE(w.app().transcript.show_reasoning);
  w.send(msg::ToolStepCollapseChoose("after"));
  EXPECT_FALSE(w.app().transcript.show_reasoning);
  EXPECT_EQ(w.app().prefs.tool_step_collapse, "after");
  w.app().trajectory_view = true;
  w.send(msg::CodeWorkspaceViewSet(false));
  EXPECT_FALSE(w.app().trajectory_view);
  w.send(msg::SendWhileBusyChoose("steer"));
  EXPECT_EQ(w.app().prefs.send_while_busy, "steer");
  w.send(msg::AppearanceChoose(1));
  EXPECT_EQ(w.app().appearance, 1);

  w.send(msg::SettingsClose());
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::None);
  EXPECT_TRUE(w.h.take_commands().empty());
}

// A deletion asked for on the Models page ends with the page: leaving it or closing the window
// drops the confirmation, so it is not waiting when the window opens again.
TEST(SettingsWindow, ADeleteConfirmationEndsWithTheModelsPage) {
  SettingsWindow w;
  vek::wire::ConfigurableProvider acme;
  acme.provider = "acme";
  acme.settings_ns = "ui";
  acme.settings_path = {"providers", "acme"};
  w.app().session_model.provider_directory = vek::wire::ProviderDirectory{};
  w.app().session_model.provider_directory->configurable = {acme};
  for (const Message& leave : {msg::SettingsClose(), msg::SettingsSectionSelect(0)}) {
    w.send(msg::SettingsOpen());
    w.send(msg::SettingsSectionSelect(3));
    w.send(msg::ModelDeleteAsk(ProviderModel{"acme", "a1"}));
    ASSERT_TRUE(w.app().models.model_delete_pending) << leave.name();
    w.send(leave);
    EXPECT_FALSE(w.app().models.model_delete_pending) << leave.name();
  }
}

// The window drawn by a runtime: a drop-down opens over the scrolled page without moving it, and
// another section opens at its top.
TEST(SettingsWindow, ThePageKeepsItsPlaceUnderADropDownAndSectionsOpenAtTheTop) {
  SettingsWindow w;
  testing::gui();
  w.app().window_size = {1000, 600};
  w.send(msg::SettingsOpen());
  bool live = false;  // presses of the scans are only recorded
  std::vector<Message> seen;
  toolkit::Program program;
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    const auto* v = m.get<Message>();
    if (!v) return {};
    if (live) return w.h.dispatch(*v);
    seen.push_back(*v);
    return {};
  };
  program.view = [&] { return view_root(w.app()); };
  program.theme = [] { return ui::app_theme(0); };
  toolkit::Runtime rt(program);
  rt.resize({1000, 600}, 1);
  rt.start();
  auto send = [&](const toolkit::Event& e) {
    rt.dispatch(e);
    rt.process_messages();
  };
  auto run = [&](Message m) {
    live = true;
    rt.send(toolkit::Msg(std::move(m)));
    rt.process_messages();
    live = false;
  };
  // Where each drop-down's trigger answers a press, row by row.
  auto triggers = [&] {
    std::vector<std::pair<int, SettingsList>> at;  // (y, drop-down)
    for (float y = 0; y < 600; y += 6)
      for (float x = 560; x < 960; x += 20) {
        seen.clear();
        send(toolkit::ev::CursorMoved{{x, y}});
        send(toolkit::ev::ButtonPressed{});
        send(toolkit::ev::ButtonReleased{});
        for (const auto& m : seen)
          if (m.kind() == kind::SettingsDropdownToggle) {
            at.emplace_back(static_cast<int>(y), m.get<kind::SettingsDropdownToggle>());
            x = 960;
          }
      }
    return at;
  };
  const auto top = triggers();
  ASSERT_FALSE(top.empty());
  send(toolkit::ev::CursorMoved{{700, 400}});
  send(toolkit::ev::WheelScrolled{false, 0, -240});
  const auto scrolled = triggers();
  ASSERT_FALSE(scrolled.empty());
  ASSERT_NE(scrolled, top) << "the page did not scroll";

  run(msg::SettingsDropdownToggle(scrolled.front().second));
  ASSERT_TRUE(w.app().settings.settings_dropdown);
  run(msg::SettingsDropdownClose());
  EXPECT_EQ(triggers(), scrolled) << "the page jumped while the drop-down was open";

  run(msg::SettingsSectionSelect(1));
  run(msg::SettingsSectionSelect(0));
  EXPECT_EQ(triggers(), top) << "the section did not open at its top";
}

TEST(SettingsWindow, PersistedChoicesReachThePreferencesFile) {
  SettingsWindow w;
  // Each keep-awake level, as the Display page's two switches send them.
  for (auto [mode, word] : {std::pair{0, "off"}, std::pair{2, "always"}, std::pair{1, "working"}}) {
    w.send(msg::KeepAwakeModeSet(static_cast<std::uint8_t>(mode)));
    EXPECT_EQ(w.app().prefs.keep_awake_mode, mode);
    EXPECT_EQ(w.stored_preferences()["keep_awake"], word);
  }
  w.send(msg::CompatibilityModeSet(true));
  EXPECT_TRUE(ui::no_gradients());
  EXPECT_EQ(w.stored_preferences()["no_gradients"], true);
  w.send(msg::CompatibilityModeSet(false));
  EXPECT_FALSE(ui::no_gradients());
  // A window that starts from stored preferences draws as they say from its first frame.
  for (bool stored : {true, false}) {
    testing::HarnessOptions o = testing::english();
    o.preferences.no_gradients = stored;
    testing::Harness restarted(o);
    EXPECT_EQ(ui::no_gradients(), stored);
  }

  // A pending new session whose level was not chosen follows the default thinking level.
  w.app().sessions.new_session.emplace();
  w.send(msg::ThinkingLevelChoose(std::optional<std::string>("high")));
  EXPECT_EQ(w.stored_preferences()["create_reasoning"], "high");
  EXPECT_EQ(w.app().sessions.new_session->staged_reasoning, std::optional<std::string>("high"));
  w.app().sessions.new_session->staged_reasoning_set = true;
  w.send(msg::ThinkingLevelChoose(std::nullopt));
  EXPECT_TRUE(w.stored_preferences()["create_reasoning"].is_null());
  EXPECT_EQ(w.app().sessions.new_session->staged_reasoning, std::optional<std::string>("high"));
}

TEST(SettingsWindow, ChoosingANamespaceFillsTheEditorAndReplacesItsDrafts) {
  SettingsWindow w;
  // The Config file entry picks the first namespace when none is chosen.
  w.send(msg::ConfigSectionOpen());
  EXPECT_EQ(w.app().settings.settings_section, 6);
  EXPECT_EQ(w.app().settings.selected_namespace, std::optional<std::string>("ui"));
  EXPECT_EQ(w.app().settings.raw_json_editor.text(), SettingsWindow::ui_value().dump());
  EXPECT_EQ(w.draft("ui", "limits.max"), "4");
  EXPECT_EQ(w.draft("ui", "on"), "true");
  EXPECT_EQ(w.draft("ui", "role"), "read");
  EXPECT_TRUE(w.h.take_commands().empty());

  w.send(msg::NamespaceFieldEdited({"ui", "limits.max", "9"}));
  w.send(msg::NamespaceFlagSet({"ui", "on", false}));
  EXPECT_EQ(w.draft("ui", "on"), "false");
  w.send(msg::NamespaceSelect("ui"));
  EXPECT_EQ(w.draft("ui", "limits.max"), "4") << "unsaved edits of the namespace are dropped";
  EXPECT_EQ(w.draft("ui", "on"), "true");

  // With a namespace chosen the entry asks the Host again instead.
  w.send(msg::ConfigSectionOpen());
  EXPECT_EQ(w.h.take_command_names(), (std::vector<std::string>{"LoadSettings"}));
  // Discard unloads the namespace: none chosen, the editor empty, the unsaved edits gone.
  w.app().settings.raw_json_editor.set_text("{\"edited\": 1}");
  w.send(msg::NamespaceFieldEdited({"ui", "limits.max", "9"}));
  w.app().settings.page_notice = "invalid JSON: line 1, column 2";
  w.send(msg::RawJsonDiscard());
  EXPECT_FALSE(w.app().settings.selected_namespace);
  EXPECT_TRUE(w.app().settings.raw_json_editor.empty());
  EXPECT_EQ(w.draft("ui", "limits.max"), "<none>");
  EXPECT_FALSE(w.app().settings.page_notice);
  EXPECT_TRUE(w.h.take_commands().empty());
  // A namespace the Host no longer describes: nothing to go back to, the editor empties.
  w.app().settings.selected_namespace = "gone";
  w.send(msg::RawJsonDiscard());
  EXPECT_FALSE(w.app().settings.selected_namespace);
  EXPECT_TRUE(w.app().settings.raw_json_editor.empty());
}

TEST(SettingsWindow, FormSaveSendsTheValueWithItsRevisionOrShowsTheProblem) {
  SettingsWindow w;
  w.send(msg::NamespaceSelect("ui"));
  // The problem is the user's own: it is worded in the interface's language.
  struct Case {
    std::string key, text, notice, chinese;
  };
  const std::vector<Case> refused = {
      {"limits.max", "abc", R"(limits.max: expected a number, got "abc")", R"(limits.max：应为数字，实际为 "abc")"},
      {"limits.max", "0", "limits.max: must be at least 1", "limits.max：不能小于 1"},
      {"limits.max", "1e400", "limits.max: must be at most 10", "limits.max：不能大于 10"},
      {"role", "admin", R"(role: expected one of read, write, got "admin")", R"(role：应为 read, write 之一，实际为 "admin")"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.key + "=" + c.text);
    w.send(msg::NamespaceSelect("ui"));
    w.send(msg::NamespaceFieldEdited({"ui", c.key, c.text}));
    w.send(msg::NamespaceFormSave());
    EXPECT_EQ(w.notice(), std::optional<std::string>(c.notice));
    EXPECT_EQ(w.notice_in(ui::UiLanguage::Chinese), std::optional<std::string>(c.chinese));
    EXPECT_TRUE(w.h.take_commands().empty());
    EXPECT_FALSE(w.app().settings.settings_busy);
  }
  // A value that is no longer an object under a field's path.
  w.app().session_model.settings->namespaces[0].value = json::parse(R"({"limits":3})");
  w.send(msg::NamespaceSelect("ui"));
  w.send(msg::NamespaceFieldEdited({"ui", "limits.max", "2"}));
  w.send(msg::NamespaceFormSave());
  EXPECT_EQ(w.notice(), std::optional<std::string>("limits.max: limits is not an object"));
  EXPECT_EQ(w.notice_in(ui::UiLanguage::Chinese), std::optional<std::string>("limits.max：limits 不是对象"));
  // A field whose path is empty (a namespace whose whole value is the field).
  w.send(msg::NamespaceSelect("root"));
  EXPECT_EQ(w.draft("root", ""), "") << "the field is drafted; an empty path reads nothing";
  w.send(msg::NamespaceFormSave());
  EXPECT_EQ(w.notice(), std::optional<std::string>(R"(empty field path: "")"));
  EXPECT_EQ(w.notice_in(ui::UiLanguage::Chinese), std::optional<std::string>(R"(字段路径为空："")"));
  EXPECT_TRUE(w.h.take_commands().empty());

  w.app().session_model.settings->namespaces[0].value = SettingsWindow::ui_value();
  w.send(msg::NamespaceSelect("ui"));
  w.send(msg::NamespaceFieldEdited({"ui", "limits.max", "7"}));
  w.send(msg::NamespaceFlagSet({"ui", "on", false}));
  w.send(msg::NamespaceFormSave());
  const auto sent = commands_of<cmd::ReplaceSettings>(w.h.take_commands());
  ASSERT_EQ(sent.size(), 1u);
  const json expected = json::parse(R"({"limits":{"max":7.0},"on":false,"role":"read","extra":[1]})");
  EXPECT_EQ(sent[0].ns, "ui");
  EXPECT_EQ(sent[0].section, expected);
  EXPECT_EQ(sent[0].expected_revision, 5);
  EXPECT_TRUE(w.app().settings.settings_busy);
  EXPECT_FALSE(w.app().settings.page_notice);
  EXPECT_EQ(w.app().settings.raw_json_editor.text(), expected.dump());
}

TEST(SettingsWindow, RawSaveParsesOneDocumentAndKeepsRefusedText) {
  SettingsWindow w;
  w.send(msg::NamespaceSelect("ui"));
  auto save_text = [&](const std::string& text) {
    w.send(msg::RawJsonEdit(Edit{Edit::Kind::SelectAll}));
    w.send(msg::RawJsonEdit(Edit{Edit::Kind::Insert, text}));
    EXPECT_EQ(w.app().settings.raw_json_editor.text(), text);
    w.send(msg::RawJsonSave());
    return commands_of<cmd::ReplaceSettings>(w.h.take_commands());
  };
  // Text that does not parse: the reader's message with its line and column, nothing sent.
  for (const std::string bad : {"{", "1 2", "[\n  1,\n  2,,\n]"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(save_text(bad).empty());
    const auto notice = w.notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->rfind("invalid JSON: ", 0), 0u) << *notice;
    EXPECT_NE(notice->find("line "), std::string::npos) << *notice;
    EXPECT_NE(notice->find("column "), std::string::npos) << *notice;
    EXPECT_EQ(w.app().settings.raw_json_editor.text(), bad);
  }
  EXPECT_NE(w.notice()->find("line 3, column"), std::string::npos) << *w.notice();
  // Deeper than 128 levels: refused by the reader's depth rule.
  for (int depth : {129, 200}) {
    EXPECT_TRUE(save_text(std::string(depth, '[') + std::string(depth, ']')).empty());
    EXPECT_EQ(w.notice(), std::optional<std::string>("invalid JSON: nesting deeper than 128 levels"));
  }

  auto sent = save_text("42");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ns, "ui");
  EXPECT_EQ(sent[0].section, json(42));
  EXPECT_EQ(sent[0].expected_revision, 5);
  EXPECT_FALSE(w.app().settings.page_notice);
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  ASSERT_EQ(save_text(deep).size(), 1u) << "128 levels are allowed";

  // The Host refuses a stale revision: the refusal is shown and the edited text stays.
  save_text(R"({"stale": true})");
  w.app().on_host_event(ev::Error{"settings/replace", "settings/stale", "revision 5 is not current (now 6)"});
  EXPECT_EQ(w.notice(), std::optional<std::string>("revision 5 is not current (now 6)"));
  EXPECT_EQ(w.app().settings.raw_json_editor.text(), R"({"stale": true})");
  EXPECT_FALSE(w.app().settings.settings_busy);

  // Without a chosen namespace Save does nothing.
  w.app().settings.selected_namespace.reset();
  w.send(msg::RawJsonSave());
  EXPECT_TRUE(w.h.take_commands().empty());
}

}  // namespace
}  // namespace veknative::app
