// The settings window in a real window under the virtual X server, against the fake Host program.
// In English, light, it opens Settings from the menu bar and walks every section by clicks,
// switches compatibility drawing on, picks a thinking level, rebinds the free-drag chord with a key
// press, keeps the computer awake always and saves a namespace from the Config file page's typed form; the
// all-displays chord, pressed through the X server with the pointer outside the window, starts the
// screenshot; About opens from the Help menu. The same walk takes pictures in English dark and in
// Chinese light and dark. Then the window closes and a new one starts from the preferences.json the
// first wrote: it must show the same choices. The fake Host's record must hold exactly one
// settings/replace with the namespace, its section and its revision.
//
//   e2e_walks settings <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/settings/state.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "app/window/view_root_parts.hpp"
#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "base/preferences.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "e2e/support/walks.hpp"

namespace settings_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::FakeHostProcess;
using e2e::Stage;
namespace K = app::kind;
using Step = std::function<toolkit::Task(std::string&)>;

const json kUiValue = {{"theme", "dark"}, {"limits", {{"max", 4}}}};

json script() {
  json ui = {{"ns", "ui"},
             {"value", kUiValue},
             {"revision", 5},
             {"schema",
              {{"uid", "r"},
               {"refs",
                {{"r", {{"type", "object"}, {"dict", {{"theme", "s"}, {"limits", "l"}}}}},
                 {"s", {{"type", "string"}}},
                 {"l", {{"type", "object"}, {"dict", {{"max", "n"}}}}},
                 {"n", {{"type", "number"}}}}}}}};
  json saved = ui;
  saved["revision"] = 6;
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array()}}}}},
            {"settings/describe", {{"value", {{"writable", true}, {"namespaces", json::array({ui})}}}}},
            {"settings/replace", {{"value", saved}}}}}};
}

int fail(const std::string& what) { return e2e::fail("settings", what); }

// A key press delivered to the window as the system delivers it, once the current update is done.
void type_chord(Qt::Key key, Qt::KeyboardModifiers modifiers, QString text) {
  QTimer::singleShot(0, [=] {
    QWindow* w = e2e::main_window();
    if (!w) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QGuiApplication::sendEvent(w, &press);
    QGuiApplication::sendEvent(w, &release);
  });
}

// `xdotool <args>` on this display; what went wrong, else empty.
std::string xdotool(std::vector<std::string> args) {
  base::ProcessSpec spec;
  spec.program = "xdotool";
  spec.args = std::move(args);
  auto run = base::Process::spawn(spec);
  if (!run.ok()) return "xdotool did not start";
  const int code = base::exit_code_of(run.value().wait());
  return code == 0 ? std::string() : "xdotool ended with " + std::to_string(code);
}

struct Section {
  std::uint8_t number;
  const char* name;
};
// In the order of the window's list.
constexpr Section kSections[] = {{0, "general"}, {1, "cloud"},   {2, "collaboration"}, {3, "models"},
                                 {4, "plugins"}, {5, "presets"}, {7, "display"},       {6, "config"}};

app::Message section_message(std::uint8_t n) {
  return n == 6 ? app::msg::ConfigSectionOpen() : app::msg::SettingsSectionSelect(n);
}

// Finds the first point in the window where a press sends a message equal to `wanted`.
e2e::MessageTest exactly(app::Message wanted) {
  return [wanted](const app::Message& m) { return m == wanted; };
}

// Appearance 0 is the dark palette, 1 the light one.
bool is_dark(const app::App& a) { return a.appearance == 0; }

// The walk's parts for one window.
struct Walk {
  app::App& a;
  // Where the controls are looked for: the search presses every point of its area, so each area
  // is kept small, and none holds the settings page's scroll bar (a press there would scroll the
  // page under the search).
  static inline const QRect kMenuBar{0, 0, 330, 44}, kMenus{0, 40, 480, 260}, kSectionList{130, 140, 180, 300},
      kControls{900, 150, 235, 650}, kNamespaces{340, 190, 790, 80}, kHeader{1060, 60, 90, 80};
  std::vector<Stage> stages;

  Step click(app::Message wanted, std::string what, QRect area) {
    return e2e::click_on(a, exactly(std::move(wanted)), [area] { return area; }, std::move(what), 4);
  }
  Step send(app::Message m) {
    return [m](std::string&) { return toolkit::Task::done(app::root::M(m)); };
  }
  void add(std::string picture, std::string waiting, std::function<bool()> ready, Step then) {
    stages.push_back({std::move(picture), std::move(waiting), std::move(ready), std::move(then)});
  }
  // Turns the window to the language and appearance named.
  Step look(ui::UiLanguage language, bool dark) {
    return [this, language, dark](std::string&) {
      std::vector<toolkit::Task> turn;
      if (a.ui_language != language) turn.push_back(toolkit::Task::done(app::root::M(app::msg::LanguageToggle())));
      if (is_dark(a) != dark) turn.push_back(toolkit::Task::done(app::root::M(app::msg::AppearanceToggled())));
      return toolkit::Task::batch(std::move(turn));
    };
  }
  // Waits for the Host's connection, then turns the window to English, light.
  void start(std::string waiting) {
    add("", std::move(waiting), [this] { return a.session_model.connection == model::Connection::Connected; }, look(ui::UiLanguage::English, false));
  }
  // Opens Settings from the menu bar's first menu.
  void open_settings() {
    add("", "the window did not settle", [this] { return app::open_title_menu(a.overlay) == 255 && app::open_dialog(a.overlay) == app::DialogKind::None; },
        click(app::msg::MenuToggle(0), "the first menu of the menu bar", kMenuBar));
    add("", "the menu did not open", [this] { return app::open_title_menu(a.overlay) == 0; },
        click(app::msg::MenuAction(2), "Settings in the menu", kMenus));
    add("", "the settings window did not open with the Host's settings",
        [this] { return app::open_dialog(a.overlay) == app::DialogKind::Settings && a.session_model.settings.has_value(); }, [](std::string&) { return toolkit::Task{}; });
  }
  // Selects a section by its entry in the list; `picture` is taken once it shows.
  void select(const Section& s, std::string picture) {
    add("", "the settings window is not open", [this] { return app::open_dialog(a.overlay) == app::DialogKind::Settings; },
        click(section_message(s.number), std::string("the ") + s.name + " entry of the section list", kSectionList));
    add(std::move(picture), std::string("the ") + s.name + " section did not open",
        [this, n = s.number] { return a.settings.settings_section == n; }, [](std::string&) { return toolkit::Task{}; });
  }
};

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks settings <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("settings", argv[1], script(), host); !failure.empty()) return fail(failure);
  const auto& root = host.root;

  QGuiApplication qapp(argc, argv);
  app::AppInputs inputs;
  inputs.host_endpoint = *host.endpoint;
  inputs.window_width = 1280;
  inputs.window_height = 820;
  const base::Shortcut rebound{true, true, false, "k"};  // Ctrl+Alt+K

  // ---- the first window ----
  {
    auto [created, boot] = app::App::create(inputs, e2e::isolated_environment(root));
    app::App& a = *created;
    a.root_view = app::view_root;
    a.settings.shortcut_events = app::system_shortcut_events();
    if (!a.settings.shortcut_events) return fail("no X server for the system-wide chords");
    app::retry_global_shortcuts(a.settings, a.prefs, a.preferences_ready);

    Walk w{a};
    w.start("the window did not connect");
    w.add("", "the chords were not registered with the X server",
          [&a] { return a.settings.shortcuts_registered && a.ui_language != ui::UiLanguage::Chinese && !is_dark(a); },
          [](std::string&) { return toolkit::Task{}; });
    w.open_settings();

    // English, light: each section, and the choices made on the way.
    for (const Section& s : kSections) {
      w.select(s, std::string("settings_") + s.name + "_en_light.png");
      if (s.number == 0) {
        w.add("", "the General page is not shown", [&a] { return a.settings.settings_section == 0; },
              w.click(app::msg::CompatibilityModeSet(true), "the compatibility drawing switch", Walk::kControls));
        w.add("", "compatibility drawing did not switch on", [&a] { return a.prefs.no_gradients; },
              w.click(app::msg::ShortcutCaptureStart(0), "the free-drag chord button", Walk::kControls));
        w.add("settings_general_capture_en_light.png", "the chord capture did not start",
              [&a] { return a.settings.shortcut_capture_slot == 0; },
              [](std::string&) {
                type_chord(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("k"));
                return toolkit::Task{};
              });
        // The thinking level's pick list is below the fold of the page: its choice is sent as the
        // list sends it.
        w.add("", "the new chord was not stored", [&a, rebound] { return a.prefs.crop_shortcut == rebound && a.settings.shortcut_capture_slot == 2; },
              w.send(app::msg::ThinkingLevelChoose(std::string("high"))));
        w.add("", "the thinking level was not kept",
              [&a] { return a.prefs.composer_reasoning == std::optional<std::string>("high"); },
              [](std::string&) { return toolkit::Task{}; });
        w.add("settings_general_rebound_en_light.png", "the chords were not registered again",
              [&a] { return a.settings.shortcuts_registered; },
              // The all-displays chord, pressed with the pointer on the bare desktop.
              [](std::string& error) {
                error = xdotool({"mousemove", "1560", "960", "key", "ctrl+shift+f"});
                return toolkit::Task{};
              });
        w.add("", "the all-displays chord pressed outside the window did not start the screenshot",
              [&a] { return a.session_model.status_line == "screenshot failed: screen capture is not supported on this platform"; },
              [](std::string&) { return toolkit::Task{}; });
      }
      if (s.number == 7) {
        w.add("", "the Display page is not shown", [&a] { return a.settings.settings_section == 7; },
              w.click(app::msg::KeepAwakeModeSet(2), "the keep-awake always switch", Walk::kControls));
        w.add("settings_display_always_en_light.png", "keep-awake did not become always",
              [&a] { return a.prefs.keep_awake_mode == 2; }, [](std::string&) { return toolkit::Task{}; });
      }
      if (s.number == 6) {
        w.add("", "the Config file page is not shown", [&a] { return a.settings.settings_section == 6; },
              w.click(app::msg::NamespaceSelect("ui"), "the ui namespace", Walk::kNamespaces));
        w.add("settings_config_ui_en_light.png", "the ui namespace did not open",
              [&a] { return a.settings.selected_namespace == std::optional<std::string>("ui"); },
              w.click(app::msg::NamespaceFormSave(), "the typed form's Save", Walk::kControls));
        w.add("", "the Host did not answer the save",
              [&a] {
                const auto& v = a.session_model.settings;
                return v && !a.settings.settings_busy && !v->namespaces.empty() && v->namespaces[0].revision == 6;
              },
              [](std::string&) { return toolkit::Task{}; });
      }
    }
    // About, from the Help menu.
    auto about = [&w, &a](const std::string& tail) {
      w.add("", "the settings window did not stay open", [&a] { return app::open_dialog(a.overlay) == app::DialogKind::Settings; },
            w.click(app::msg::SettingsClose(), "the settings window's close button", Walk::kHeader));
      w.add("", "the settings window did not close", [&a] { return app::open_dialog(a.overlay) == app::DialogKind::None; },
            w.click(app::msg::MenuToggle(4), "the Help menu", Walk::kMenuBar));
      w.add("", "the Help menu did not open", [&a] { return app::open_title_menu(a.overlay) == 4; },
            w.click(app::msg::MenuAction(14), "About in the Help menu", Walk::kMenus));
      w.add("about" + tail, "the About dialog did not open", [&a] { return app::overlay_is<app::overlay::UpdateDialog>(a.overlay); },
            w.send(app::msg::UpdateOverlayClose()));
      w.add("", "the About dialog did not close", [&a] { return !app::overlay_is<app::overlay::UpdateDialog>(a.overlay); }, [](std::string&) { return toolkit::Task{}; });
    };
    about("_en_light.png");

    // Pictures in the other three: English dark, Chinese light, Chinese dark.
    struct Look {
      ui::UiLanguage language;
      bool dark;
      const char* tail;
    };
    for (const Look look : {Look{ui::UiLanguage::English, true, "_en_dark.png"}, Look{ui::UiLanguage::Chinese, false, "_zh_light.png"}, Look{ui::UiLanguage::Chinese, true, "_zh_dark.png"}}) {
      w.add("", "the window is not back on the conversation", [&a] { return app::open_dialog(a.overlay) == app::DialogKind::None; }, w.look(look.language, look.dark));
      w.add("", "the language or appearance did not change",
            [&a, look] { return a.ui_language == look.language && is_dark(a) == look.dark; },
            [](std::string&) { return toolkit::Task{}; });
      w.open_settings();
      for (const Section& s : kSections) w.select(s, std::string("settings_") + s.name + look.tail);
      about(look.tail);
    }

    e2e::StageWalk walk(w.stages, shots, std::chrono::seconds(60));
    if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(boot), walk, {1280, 820}); !failure.empty())
      return fail(failure);
  }

  // ---- what the first window kept ----
  const auto prefs_file = root / "config" / "preferences.json";
  auto text = base::read_file(prefs_file);
  if (!text.ok()) return fail("no preferences.json was written");
  const json stored = json::parse(text.value(), nullptr, false);
  const json expected_crop = {{"command", true}, {"alt", true}, {"shift", false}, {"key", "k"}};
  if (stored.is_discarded() || stored.value("no_gradients", false) != true || stored.value("create_reasoning", "") != "high" ||
      stored.value("keep_awake", "") != "always" || stored.value("crop", json()) != expected_crop)
    return fail("preferences.json does not hold the choices: " + text.value());
  auto kept = base::preferences_from_json(text.value());
  if (!kept.ok()) return fail("preferences.json does not read back: " + kept.error());

  // ---- the second window, from the stored preferences ----
  ui::set_no_gradients(false);  // the process-wide switch comes from the preferences again
  {
    app::AppEnvironment env = e2e::isolated_environment(root);
    env.preferences = kept.value();
    auto [created, boot] = app::App::create(inputs, std::move(env));
    app::App& a = *created;
    a.root_view = app::view_root;
    Walk w{a};
    w.start("the second window did not connect");
    w.add("", "the second window is not in English light", [&a] { return a.ui_language != ui::UiLanguage::Chinese && !is_dark(a); },
          [](std::string&) { return toolkit::Task{}; });
    w.open_settings();
    w.select(kSections[0], "restart_general_en_light.png");
    // The drawn page holds the choices: its switches offer to turn them off again.
    w.add("", "the General page is not shown", [&a] { return a.settings.settings_section == 0; },
          [&a, rebound](std::string& error) {
            if (!ui::no_gradients() || a.prefs.composer_reasoning != std::optional<std::string>("high") || a.prefs.crop_shortcut != rebound)
              error = fmt::format("the second window did not take the stored choices (gradients off {}, thinking {}, chord {})",
                                  ui::no_gradients(), a.prefs.composer_reasoning.value_or("none"), a.prefs.crop_shortcut.key);
            else if (!e2e::find_point(a, exactly(app::msg::CompatibilityModeSet(false)), Walk::kControls))
              error = "the compatibility drawing switch is not shown on";
            return toolkit::Task{};
          });
    w.select(kSections[6], "restart_display_en_light.png");
    w.add("", "the Display page is not shown", [&a] { return a.settings.settings_section == 7; },
          [&a](std::string& error) {
            if (a.prefs.keep_awake_mode != 2)
              error = "keep-awake is not always after the restart";
            else if (!e2e::find_point(a, exactly(app::msg::KeepAwakeModeSet(1)), Walk::kControls))
              error = "the keep-awake always switch is not shown on";
            return toolkit::Task{};
          });
    e2e::StageWalk walk(w.stages, shots, std::chrono::seconds(60));
    if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(boot), walk, {1280, 820}); !failure.empty())
      return fail("after the restart: " + failure);
  }

  // ---- what the Host was asked ----
  json record;
  if (const std::string failure = e2e::stop_and_read_record(host.fake, host.record_file, record); !failure.empty()) return fail(failure);
  std::vector<json> replaces;
  for (const auto& r : record.value("requests", json::array()))
    if (r.value("target", std::string()).find("settings/replace") != std::string::npos)
      replaces.push_back(json::parse(r.value("body", std::string()), nullptr, false));
  if (replaces.size() != 1) return fail("the fake Host saw " + std::to_string(replaces.size()) + " settings/replace requests for one save");
  const json args = replaces[0].value("/payload/args"_json_pointer, json());
  const json expected_args = {{"ns", "ui"}, {"section", kUiValue}, {"expectedRevision", 5}};
  if (args != expected_args) return fail("settings/replace carried " + replaces[0].dump());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "settings e2e: walked every section in English and Chinese, light and dark; saved ui at revision 5; "
               "compatibility drawing, thinking level, keep-awake and the free-drag chord came back after the restart; "
               "the all-displays chord pressed outside the window started the screenshot\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("settings", run);

}  // namespace settings_walk
