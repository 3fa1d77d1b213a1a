// The window's own choices kept over a restart, with the program started as a desktop launcher
// starts it: no configuration variable, fresh XDG folders, an English locale. The first run turns
// the window Chinese and light, the text to 18 px, the thinking level to high and the free-drag
// chord to Ctrl+Alt+K, then quits; the second run must come up with all of them and show them on
// the General page of Settings. Each run is this program again under the launcher's environment,
// building the window the way the program's boot does (the command line, the setup screen's
// hand-over and the window factory, none of them handed a test's environment), so the first run
// also sees the screenshot chords registered with the X server.
//
//   e2e_walks restart <fake_host program> <screenshot folder>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "base/atomic_file.hpp"
#include "setup/app.hpp"
#include "startup/cli.hpp"
#include "base/preferences.hpp"
#include "windowed/app_window.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace restart_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Stage;

int fail(const std::string& what) { return e2e::fail("restart", what); }

json script() {
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array()}}}}},
            {"settings/describe", {{"value", {{"writable", true}, {"namespaces", json::array()}}}}}}}};
}

const base::Shortcut kRebound{true, true, false, "k"};  // Ctrl+Alt+K

void press_ctrl_alt_k() {
  QTimer::singleShot(0, [] {
    QWindow* w = e2e::main_window();
    if (!w) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("k"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("k"));
    QGuiApplication::sendEvent(w, &press);
    QGuiApplication::sendEvent(w, &release);
  });
}

toolkit::Task send(app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); }
auto nothing() {
  return [](std::string&) { return toolkit::Task{}; };
}

// One run of the window, under the launcher's environment: `phase` 1 makes the choices, 2 reads them.
int run_phase(int phase, const std::string& url, const std::filesystem::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto theme_word = [&a] { return a.appearance == 1 ? "light" : "dark"; };

  std::vector<Stage> stages;
  if (phase == 1) {
    // The program's own road registers the screenshot chords with the X server.
    stages.push_back({"", "the screenshot chords were not registered with the desktop",
                      [&a] { return a.settings.shortcuts_registered; }, nothing()});
    stages.push_back({"", "the first window did not connect", [&a] { return a.session_model.connection == model::Connection::Connected; },
                      [&a, theme_word](std::string& error) {
                        if (a.ui_language == ui::UiLanguage::Chinese || a.appearance != 0 || a.prefs.font_size != 14)
                          error = std::string("a fresh start is not English, dark, 14 px but ") +
                                  (a.ui_language == ui::UiLanguage::Chinese ? "Chinese, " : "English, ") + theme_word() + ", " +
                                  std::to_string(a.prefs.font_size) + " px";
                        return toolkit::Task::batch({send(app::msg::LanguageChoose(1)), send(app::msg::AppearanceChoose(1)),
                                                     send(app::msg::FontSizeSet(18)),
                                                     send(app::msg::ThinkingLevelChoose(std::string("high"))),
                                                     send(app::msg::ShortcutCaptureStart(0))});
                      }});
    stages.push_back({"", "the chord capture did not start", [&a] { return a.settings.shortcut_capture_slot == 0; },
                      [](std::string&) {
                        press_ctrl_alt_k();
                        return toolkit::Task{};
                      }});
    stages.push_back({"restart_before_zh_light.png", "the new chord was not taken",
                      [&a] { return a.prefs.crop_shortcut == kRebound && a.settings.shortcut_capture_slot == 2; }, nothing()});
  } else {
    stages.push_back({"", "the second window did not connect", [&a] { return a.session_model.connection == model::Connection::Connected; },
                      [&a, theme_word](std::string& error) {
                        if (a.ui_language != ui::UiLanguage::Chinese || a.appearance != 1 || a.prefs.font_size != 18 ||
                            a.prefs.composer_reasoning != std::optional<std::string>("high") || a.prefs.crop_shortcut != kRebound)
                          error = std::string("after the restart the window is ") +
                                  (a.ui_language == ui::UiLanguage::Chinese ? "Chinese, " : "English, ") + theme_word() + ", " +
                                  std::to_string(a.prefs.font_size) + " px, thinking " +
                                  a.prefs.composer_reasoning.value_or("none") + ", chord key " + a.prefs.crop_shortcut.key;
                        return send(app::msg::SettingsOpen());
                      }});
    stages.push_back({"restart_after_general_zh_light.png", "Settings did not open on its General page",
                      [&a] { return app::open_dialog(a.overlay) == app::DialogKind::Settings && a.settings.settings_section == 0; }, nothing()});
  }
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail("run " + std::to_string(phase) + ": " + failure);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks restart <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  if (argc >= 6 && std::string(argv[3]) == "run") return run_phase(std::stoi(argv[4]), argv[5], shots, argc, argv);

  std::filesystem::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("restart", argv[1], script(), host); !failure.empty()) return fail(failure);
  e2e::LauncherHome home{host.root};
  home.create();
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  const std::string absolute_shots = std::filesystem::absolute(shots).string();

  for (int phase : {1, 2}) {
    const int code = e2e::run_as_launcher(program, {"restart", argv[1], absolute_shots, "run", std::to_string(phase), host.fake.url}, home);
    if (code != 0) return fail("run " + std::to_string(phase) + " ended with " + std::to_string(code));
    if (phase == 1) {
      const auto file = home.config() / "veknative" / "preferences.json";
      auto text = base::read_file(file);
      if (!text.ok()) return fail("the first run wrote no " + file.string());
      const json stored = json::parse(text.value(), nullptr, false);
      if (stored.is_discarded() || stored.value("language", "") != "zh" || stored.value("appearance", "") != "light" ||
          stored.value("font_size", 0) != 18)
        return fail("preferences.json does not hold the look: " + text.value());
    }
  }
  host.fake.stop();
  std::error_code ec;
  std::filesystem::remove_all(host.root, ec);
  std::cout << "restart e2e: started as a launcher does, the language, appearance, text size, thinking level and "
               "free-drag chord chosen in the first run came back in the second\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("restart", run);

}  // namespace restart_walk
