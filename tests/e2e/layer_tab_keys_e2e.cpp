// Tab kept inside the layer in front, seen from outside the program: the real program is started
// as a desktop launcher starts it for a new model (`veknative --url … --session s-main --new-model`,
// nothing in its environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) against the fake
// Host, so the Settings window opens on its Models page with the New model form in front. Tab is
// pressed again and again through the X server (xdotool): the ring moves from control to control
// (the window's picture changes with each press), and neither the ring nor Space on the ringed
// control ever reaches the Settings window's section list behind the form (its pixels stay as
// they were) while the form stays open; in English and in Chinese.
//
//   e2e_walks layer_tab_keys <fake_host program> <screenshot folder>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "test_paths.hpp"

namespace layer_tab_keys_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 14s;

int fail(const std::string& what) { return veknative::e2e::fail("layer_tab_keys", what); }

json script() {
  const json records = veknative::e2e::chat_records({"Add a model.", "Open the models page."});
  const json ns = {{"ns", "llm-pi-ai"}, {"value", {{"providers", json::object()}}}, {"revision", 1}};
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
            {"llm/listProviders", {{"value", json::array({{{"id", "acme"}, {"name", "Acme"}}})}}},
            {"llm/listConfigurableProviders",
             {{"value", json::array({{{"provider", "acme"},
                                      {"displayName", "Acme"},
                                      {"settingsNs", "llm-pi-ai"},
                                      {"settingsPath", json::array({"providers", "acme"})},
                                      {"defaultBaseURL", "http://127.0.0.1:1/v1"}}})}}},
            {"settings/describe", {{"value", {{"writable", true}, {"namespaces", json::array({ns})}}}}},
            {"credentials/describe", {{"value", json::object()}}},
            {"session/modelCatalog",
             {{"value", {{"default", nullptr}, {"groups", json::array()}, {"failures", json::array()}}}}}}},
          {"streams", {{"session/follow", {{"items", veknative::e2e::snapshot_items("New model", "/work/veknative", records)}}}}}};
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks layer_tab_keys <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("layer_tab_keys", shots);
  for (const auto& language : {std::pair<std::string, std::string>{"C.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}}) {
    // Names, not a structured binding: the walk's lambdas take them, and clang 14 lets no lambda
    // take a binding.
    const std::string &lang = language.first, &name = language.second;
    const fs::path root = veknative::e2e::walk_root("layer-tab-keys-" + name);
    const veknative::e2e::LauncherHome home{root};
    home.create();
    std::ofstream(root / "script.json") << script().dump();

    veknative::e2e::FakeHostProcess host;
    const fs::path log = root / "requests.jsonl";
    if (!veknative::e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log, host))
      return fail("the fake Host did not start");
    veknative::e2e::LaunchedWindow program;
    const fs::path said = root / "window.log";
    program.pid = veknative::e2e::spawn_with_env({vektest::veknative_bin(), "--url", host.url, "--session", "s-main", "--new-model"},
                                                 home.environment(lang), said);
    if (!veknative::e2e::wait_for([&] { return veknative::e2e::has_request(log, "/api/llm/listConfigurableProviders"); }, 30s))
      return fail(name + ": the launched program never asked the Host for its providers; it said: " +
                  veknative::e2e::read_text_or_empty(said).substr(0, 2000));
    const auto shown = veknative::e2e::find_shown_window(program.pid);
    if (!shown) return fail(name + ": the launched window was not found on the display");
    if (!veknative::e2e::pointer_to_the_corner()) return fail("xdotool could not move the pointer off the window");
    auto rested = [&](const std::string& step, const std::optional<QImage>& before) {
      auto picture = veknative::e2e::rested_picture(shown->window, before, kStepLimit);
      taken.keep(name + "-" + step, picture ? *picture : veknative::e2e::picture_of(shown->window));
      return picture;
    };

    const auto form = rested("form", std::nullopt);
    if (!form) return taken.fail(name + ": the window never drew the New model form and rested");
    // Where the window shows what lies behind the form and the form itself (the window is
    // 1440x900): the Settings window's section list, its page's "Models" head, the form's head.
    const QRect sections(207, 140, 185, 700), page_head(420, 145, 440, 40), form_head(453, 205, 135, 26);
    const QRect settings_window(205, 65, 1030, 780);
    auto same_in = [](const QImage& a, const QImage& b, const QRect& r) { return veknative::e2e::changed_area(a, b, r).isNull(); };
    auto behind_kept = [&](const QImage& now, const std::string& step) -> std::string {
      if (!same_in(*form, now, sections))
        return name + ": after " + step + " the Settings section list behind the form changed (layer-tab-keys-" + name + "-" + step + ".png)";
      if (!same_in(*form, now, page_head))
        return name + ": after " + step + " the Settings page behind the form is no longer Models (layer-tab-keys-" + name + "-" + step + ".png)";
      if (!same_in(*form, now, form_head))
        return name + ": after " + step + " the New model form is no longer open (layer-tab-keys-" + name + "-" + step + ".png)";
      return {};
    };

    // ---- Tab, eight times: the ring moves with each press, goes round inside the form ----
    std::vector<QImage> ringed;
    std::optional<QImage> last = form;
    bool round = false;
    for (int i = 1; i <= 8; ++i) {
      const std::string step = "tab-" + std::to_string(i);
      if (!veknative::e2e::press_keys(*shown, "Tab")) return taken.fail("xdotool could not press Tab");
      const auto now = rested(step, last);
      if (!now) return taken.fail(name + ": Tab press " + std::to_string(i) + " moved no ring in the window (layer-tab-keys-" + name + "-" + step + ".png)");
      if (const std::string kept = behind_kept(*now, step); !kept.empty()) return taken.fail(kept);
      for (const auto& earlier : ringed) round = round || same_in(earlier, *now, settings_window);
      ringed.push_back(*now);
      last = now;
    }
    if (!round) return taken.fail(name + ": eight Tab presses never brought the ring round to a control of the form it had rung before");

    // ---- Space on the ringed control: it acts in the form, never on the Settings section list ----
    if (!veknative::e2e::press_keys(*shown, "space")) return taken.fail("xdotool could not press Space");
    const auto pressed = rested("space", last);
    if (!pressed) return taken.fail(name + ": Space on the ringed control changed nothing (layer-tab-keys-" + name + "-space.png)");
    if (const std::string kept = behind_kept(*pressed, "space"); !kept.empty()) return taken.fail(kept);

    // ---- Tab on through the next step's fields and buttons, three at a time: still inside the form ----
    last = pressed;
    for (int i = 1; i <= 3; ++i) {
      const std::string step = "next-tabs-" + std::to_string(i);
      if (!veknative::e2e::press_keys(*shown, "Tab Tab Tab")) return taken.fail("xdotool could not press Tab");
      const auto now = rested(step, last);
      if (!now) return taken.fail(name + ": three more Tab presses (" + std::to_string(i) + ") after Space moved no ring (layer-tab-keys-" + name + "-" + step + ".png)");
      if (const std::string kept = behind_kept(*now, step); !kept.empty()) return taken.fail(kept);
      last = now;
    }
  }

  std::cout << "layer_tab_keys e2e: started as a launcher does for a new model, in English and Chinese, Tab moved the ring "
               "round the New model form, Space on the ringed control acted in the form and Tab went on through its next step, "
               "the Settings section list and its Models page behind it never changing\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("layer_tab_keys", run);

}  // namespace layer_tab_keys_walk
