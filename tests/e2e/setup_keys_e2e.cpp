// The setup screen by keyboard alone, seen from outside the program: the real program is started as
// a desktop launcher does (`veknative`, nothing in its environment but HOME, DISPLAY, PATH, LANG and
// fresh XDG folders; no Node.js on its PATH, so no Host can start and the screen stays), in English
// and in Chinese. Tab shows a ring; the key that presses the ringed button ("Use a running Host":
// Enter in English, the keypad's Enter in Chinese) opens the address field, Space on it closes the
// field again (the window then shows what it showed with the ring, pixel for pixel), and Shift+Tab
// round to the last button, "Quit", and Enter there end the program. The keys come through the X
// server (xdotool); the pictures are read from it by this process.
//
//   e2e_walks setup_keys <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "test_paths.hpp"

namespace setup_keys_walk {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 20s;

int fail(const std::string& what) { return veknative::e2e::fail("setup_keys", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks setup_keys <fake_host> <screenshot folder>");
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("setup_keys", shots);
  struct Language {
    const char* lang;
    const char* name;
    const char* press;  // the key that presses the ringed button
  };
  for (const Language& language : {Language{"en_US.UTF-8", "en", "Return"}, Language{"zh_CN.UTF-8", "zh", "KP_Enter"}}) {
    const std::string name = language.name;
    const fs::path root = veknative::e2e::walk_root(std::string("setup-keys-") + language.name);
    const veknative::e2e::LauncherHome home{root};
    home.create();
    // A PATH that holds no Node.js: the screen cannot start a Host and waits for the user.
    fs::create_directories(root / "bin");
    std::vector<std::string> env = home.environment(language.lang);
    for (auto& e : env)
      if (e.starts_with("PATH=")) e = "PATH=" + (root / "bin").string();
    veknative::e2e::LaunchedWindow program;
    program.pid = veknative::e2e::spawn_with_env({vektest::veknative_bin()}, env, root / "window.log");
    const auto shown = veknative::e2e::find_shown_window(program.pid);
    if (!shown) return taken.fail(name + ": the launched setup screen was not found on the display");
    if (!veknative::e2e::pointer_to_the_corner()) return taken.fail("xdotool could not move the pointer off the window");
    auto step = [&](const std::string& what, const std::string& keys,
                    const std::optional<QImage>& before) -> std::optional<QImage> {
      if (!keys.empty() && !veknative::e2e::press_keys(*shown, keys)) return std::nullopt;
      auto picture = veknative::e2e::rested_picture(shown->window, before, kStepLimit);
      if (picture) taken.keep(name + "-" + what, *picture);
      else taken.keep(name + "-" + what + "-not-rested", veknative::e2e::picture_of(shown->window));
      return picture;
    };

    const auto plain = step("opened", "", std::nullopt);
    if (!plain) return taken.fail(name + ": the setup screen never drew and rested");
    const auto ringed = step("tab", "Tab", plain);
    if (!ringed) return taken.fail(name + ": Tab showed nothing on the setup screen");
    const QRect ring = veknative::e2e::changed_area(*plain, *ringed, plain->rect());
    const auto field = step("pressed", language.press, ringed);
    if (!field)
      return taken.fail(name + ": " + language.press + " on the ringed button changed nothing (setup-keys-" + name +
                        "-pressed-not-rested.png)");
    const QRect opened = veknative::e2e::changed_area(*ringed, *field, ringed->rect());
    if (opened.height() <= ring.height())
      return taken.fail(name + ": " + language.press + " on the ringed button changed only " +
                        taken.differs(name + "-pressed", *ringed, *field) + "; no address field opened");
    const auto closed = step("space", "space", field);
    if (!closed) return taken.fail(name + ": Space on the ringed button changed nothing");
    if (*closed != *ringed)
      return taken.fail(name + ": Space on the ringed button did not close the address field again: " +
                        taken.differs(name + "-space", *ringed, *closed));
    const auto quit = step("quit-ringed", "shift+Tab", closed);
    if (!quit) return taken.fail(name + ": Shift+Tab did not move the ring");
    if (!veknative::e2e::press_keys(*shown, "Return")) return taken.fail("xdotool could not press Enter");
    int status = -1;
    const bool ended = veknative::e2e::wait_for(
        [&] {
          int s = 0;
          if (::waitpid(program.pid, &s, WNOHANG) != program.pid) return false;
          status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
          program.pid = -1;
          return true;
        },
        15s);
    if (!ended) return taken.fail(name + ": Enter on the last button (Quit) did not end the program");
    if (status != 0) return taken.fail(name + ": Quit ended the program with status " + std::to_string(status));
  }
  std::cout << "setup_keys e2e: started as a launcher does, in English and Chinese, Tab ringed the setup screen's "
               "first button, Enter and the keypad's Enter opened the address field, Space closed it, and Enter on "
               "Quit reached by Shift+Tab ended the program\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("setup_keys", run);

}  // namespace setup_keys_walk
