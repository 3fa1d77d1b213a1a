// The setup screen by keyboard alone, seen from outside the program: the real program is started as
// a desktop launcher does (`veknative`, nothing in its environment but HOME, DISPLAY, PATH, LANG and
// fresh XDG folders; no Node.js on its PATH, so no Host can start and the screen stays), once for
// each key that presses a button: Enter in English, the keypad's Enter in Chinese, Space in
// English. The address field has the keyboard as the screen opens; Tab moves it to the field's
// "Connect", which a ring shows, and the key presses it: with the field empty the screen asks for
// the address in red under the steps. The keys come through the X server (xdotool); the pictures
// are read from it by this process.
//
//   e2e_walks setup_keys <fake_host program> <screenshot folder>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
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
  for (const Language& language : {Language{"en_US.UTF-8", "en", "Return"}, Language{"zh_CN.UTF-8", "zh", "KP_Enter"},
                                   Language{"en_US.UTF-8", "en-space", "space"}}) {
    const std::string name = language.name;
    const fs::path root = veknative::e2e::walk_root("setup-keys-" + name);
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
    if (ring.height() > 80) return taken.fail(name + ": Tab changed more than a ring: " + taken.differs(name + "-tab", *plain, *ringed));
    const auto pressed = step("pressed", language.press, ringed);
    if (!pressed)
      return taken.fail(name + ": " + language.press + " on the ringed button changed nothing (setup-keys-" + name +
                        "-pressed-not-rested.png)");
    // The red request for the address stands above the Connect card, which moves down under it.
    const QRect asked = veknative::e2e::changed_area(*ringed, *pressed, ringed->rect());
    if (asked.height() <= ring.height() + 20)
      return taken.fail(name + ": " + language.press + " on the ringed Connect changed only " +
                        taken.differs(name + "-pressed", *ringed, *pressed) + "; the screen did not ask for the address");
  }
  std::cout << "setup_keys e2e: started as a launcher does, in English and Chinese, Tab ringed the setup screen's "
               "Connect, and Enter, the keypad's Enter and Space on the ring pressed it\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("setup_keys", run);

}  // namespace setup_keys_walk
