// The file dialog as a user meets it, in a real window under the virtual X server against the fake
// Host: the composer's "+" menu is clicked and "Attach file" chosen; the dialog comes up as the
// program of its own the window runs beside it (veknative-file-dialog, found next to the running
// program as it is next to veknative), and the keys reach it through the X server. The first time
// Escape cancels it and nothing is staged; the second time a file's path is typed and Return
// pressed, and the composer holds that file. The window itself never maps QtWidgets, and at rest
// not the HTTP library either. Last, the
// dialog program beside the real veknative, started with a launcher's bare environment, saves
// under the name it was given.
//
//   e2e_walks file_dialog <fake_host program (unused: the fake runs in this process)> <screenshot folder>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/view_root.hpp"
#include "fakes/fake_host.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "mapped_library.hpp"
#include "test_paths.hpp"

namespace file_dialog_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using e2e::Probe;
using e2e::Shot;
using e2e::take;

int fail(const std::string& what) { return e2e::fail("file_dialog", what); }

// The file dialog's window on the display, or "".
std::string dialog_window() {
  return e2e::command_output("xdotool search --onlyvisible --class veknative-file-dialog 2>/dev/null | head -n 1");
}

// Answers the next file dialog from another thread, as a user at the keyboard would: waits up to
// 20 s for its window on the display, gives it the keyboard and runs each of `commands` (xdotool's
// "type …", "key …") in turn, until the dialog goes (three tries: on a loaded machine the first
// keys may come before the dialog has placed its keyboard focus).
class DialogAnswer {
 public:
  explicit DialogAnswer(std::vector<std::string> commands)
      : thread_([this, commands = std::move(commands)] {
          std::string window;
          for (int i = 0; i < 200 && window.empty(); ++i) {
            window = dialog_window();
            if (window.empty()) std::this_thread::sleep_for(100ms);
          }
          shown_ = !window.empty();
          for (int attempt = 0; attempt < 3 && shown_ && !typed_; ++attempt) {
            std::this_thread::sleep_for(300ms);  // the dialog has drawn and placed its keyboard focus
            bool typed = e2e::xdotool("windowfocus --sync " + window);
            for (const auto& command : commands) typed = typed && e2e::xdotool(command);
            for (int i = 0; typed && i < 30 && !dialog_window().empty(); ++i) std::this_thread::sleep_for(100ms);
            typed_ = typed && dialog_window().empty();
          }
          done_ = true;
        }) {}
  ~DialogAnswer() { thread_.join(); }
  bool done() const { return done_; }
  bool shown() const { return shown_; }
  bool typed() const { return typed_; }  // and the dialog went

 private:
  std::atomic<bool> shown_{false};
  std::atomic<bool> typed_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks file_dialog <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("file-dialog");
  std::filesystem::create_directories(root);
  const auto notes = root / "picked notes.txt";
  std::ofstream(notes) << "Chosen in the dialog.\n";

  fakes::FakeHost host;
  if (auto e = host.load_script(e2e::one_session_script("Dialog"))) return fail("the fake Host script: " + *e);
  auto endpoint = vek::wire::parse_host_url(host.url());
  if (!endpoint) return fail("the fake Host gave no usable URL: " + host.url());

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root);
  app::App& a = *created;

  int step = 0;
  int result = 1;
  int answers = 0;  // the dialog's answers the App received
  std::string last_failure = "timed out before the window connected";
  std::unique_ptr<DialogAnswer> answer;
  const auto started = std::chrono::steady_clock::now();
  const QRect window_area(0, 0, 1280, 820);
  auto is = [](app::MessageKind kind) { return [kind](const app::Message& m) { return m.kind() == kind; }; };
  // "+" then "Attach file", clicked where the window draws them; false when one is not there.
  auto open_dialog = [&](std::vector<std::string> keys) {
    auto plus = e2e::find_click_point(a, is(app::kind::PlusMenuToggle), window_area, 6);
    if (!plus) return false;
    answer = std::make_unique<DialogAnswer>(std::move(keys));
    e2e::click(*plus);
    return true;
  };

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto send = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* shot = m.get<Shot>()) {
      e2e::save_shot(*shot, shots);
      if (step == 99) return toolkit::Task::exit();
      return {};
    }
    if (auto* am = m.get<app::Message>(); am && am->kind() == app::kind::AttachPickedMany) ++answers;
    if (!m.get<Probe>()) return app_update(std::move(m));
    if (std::chrono::steady_clock::now() - started > 90s) {
      std::cerr << "file_dialog e2e: " << last_failure << " (step " << step << ")\n";
      // The whole display, the dialog included, for whoever reads the failure.
      if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QString::fromStdString((shots / "file_dialog_failed.png").string()));
      return toolkit::Task::exit();
    }
    const auto& model = a.session_model;
    switch (step) {
      case 0:  // connected and listed: open the session
        if (model.connection != model::Connection::Connected || model.sessions.empty()) return {};
        step = 1;
        last_failure = "the session did not open";
        return send(app::msg::SessionOpen("s-main"));
      case 1:  // the composer is drawn: open the dialog, to be cancelled
        if (!model.open_session || !a.layout().find(app::kComposerFrameId)) return {};
        last_failure = "found no \"+\" in the composer";
        if (!open_dialog({"key Escape"})) return {};
        step = 2;
        last_failure = "the \"+\" menu did not open";
        return {};
      case 2:
      case 5: {  // the menu is open: choose "Attach file"
        auto attach = e2e::find_click_point(a, is(app::kind::PlusMenuAttachFile), window_area, 6);
        if (!attach) return {};
        e2e::click(*attach);
        step += 1;
        last_failure = "the file dialog did not come up on the display";
        return {};
      }
      case 3:  // cancelled: the App had its answer and staged nothing
        if (!answer->done()) return {};
        if (!answer->shown()) return {};
        if (!answer->typed()) {
          last_failure = "the dialog did not go with the keys typed at it";
          return {};
        }
        last_failure = "the cancelled dialog gave the App no answer";
        if (answers < 1) return {};
        if (!a.composer.composer_files.empty()) {
          last_failure = "a cancelled dialog staged a file";
          return {};
        }
        last_failure = "found no \"+\" in the composer after the cancelled dialog";
        if (!open_dialog({"key ctrl+a", "type --delay 5 '" + notes.string() + "'", "key Return"})) return {};
        step = 5;
        last_failure = "the \"+\" menu did not open again";
        return {};
      case 6:  // the typed path came back: the composer holds the file
        if (!answer->done() || !answer->shown() || !answer->typed()) return {};
        last_failure = "the chosen file was not staged";
        if (answers < 2 || a.composer.composer_files.size() != 1) return {};
        if (a.composer.composer_files.front().path != notes) {
          last_failure = "the composer staged another file: " + a.composer.composer_files.front().path.string();
          return {};
        }
        if (vektest::library_mapped("libQt6Widgets")) {
          last_failure = "the window mapped QtWidgets itself";
          return {};
        }
        // At rest, with its Host on this machine, the HTTP library and what it brings are not mapped.
        if (vektest::library_mapped("libcurl")) {
          last_failure = "the window keeps the HTTP library mapped at rest";
          return {};
        }
        // Nor the crypto and TLS libraries, which nothing at rest calls (the cast service's and
        // the gateway's keys are asked when a phone first asks), nor SQLite (no prompt was
        // queued, no room shared: no store opened) and the JPEG and WebP codecs.
        for (const char* library : {"libcrypto.so", "libssl.so", "libsqlite3.so", "libjpeg.so", "libwebp.so"})
          if (vektest::library_mapped(library)) {
            last_failure = std::string("the window maps ") + library + " at rest";
            return {};
          }
        step = 7;
        return take("file_dialog_staged.png");
      case 7: {  // the dialog beside the real program, started as a launcher starts it, saves
        const auto beside = std::filesystem::path(vektest::veknative_bin()).parent_path() / "veknative-file-dialog";
        e2e::LauncherHome home{root / "launcher"};
        home.create();
        const auto output = root / "save-dialog.out";
        DialogAnswer save_answer({"key Return"});  // the suggested name as it stands
        const pid_t pid = e2e::spawn_with_env({beside.string(), "--kind", "save", "--title", "Save the log", "--folder",
                                               root.string(), "--name", "saved log.txt"},
                                              home.environment("en_US.UTF-8"), output);
        const int code = e2e::wait_for_launched(pid);
        const std::string said = e2e::read_text_or_empty(output);
        if (code != 0 || said.find((root / "saved log.txt").string() + std::string(1, '\0')) == std::string::npos) {
          last_failure = "the save dialog beside veknative (exit " + std::to_string(code) + ") said: " + said.substr(0, 300);
          step = 98;
          return {};
        }
        result = 0;
        step = 99;
        return take("file_dialog_saved.png");
      }
      default:
        return {};
    }
  };
  return e2e::run_and_report("file_dialog", program, std::move(boot), {1280, 820}, root, result, last_failure,
                             "cancelled the file dialog, then chose a file in it, and the composer holds that file");
}

const veknative::e2e::WalkEntry registered("file_dialog", run);

}  // namespace file_dialog_walk
