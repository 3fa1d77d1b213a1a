// The join form walked by keyboard, seen from outside the program: the real program is started as a
// desktop launcher does (`veknative --url … --session s-main`, nothing in its environment but HOME,
// DISPLAY, PATH, LANG and fresh XDG folders) against the fake Host. A click on the "+" beside
// Collaboration in the sidebar opens the join page; after a click in its invite field the whole
// invite is typed there, Tab moves on to the name field, a name is typed, and Enter there joins; in
// English and in Chinese. What the form held is read from the requests the program then
// sends to a scripted room served here: the visit of the typed link, whole, and the unlock with the
// invite's passcode and the typed name. The keys and the click come through the X server (xdotool).
//
//   e2e_walks join_form_keys <fake_host program> <screenshot folder>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <QGuiApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "fake_server.hpp"
#include "test_paths.hpp"

namespace join_form_keys_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 14s;

int fail(const std::string& what) { return veknative::e2e::fail("join_form_keys", what); }

json script() {
  const json records = veknative::e2e::chat_records({"Hello.", "Hello to you."});
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
                   {"session/prompt", {{"value", json::object()}}}}},
          {"streams", {{"session/follow", {{"items", veknative::e2e::snapshot_items("Join form", "/work/veknative", records)}}}}}};
}

// Whether the pixel at x, y is lit: clearly brighter than the dark sidebar it stands on.
bool lit(const QImage& picture, int x, int y) { return qGray(picture.pixel(x, y)) > 80; }

// The "+" beside Collaboration in `picture`: the sidebar's lowest plus sign at the right end of a
// header row (a short lit bar across and one down, crossing near their middles, dark at the four
// corners between them); none when there is none.
std::optional<QPoint> collab_plus(const QImage& picture) {
  std::optional<QPoint> lowest;
  auto run = [&](int x, int y, int dx, int dy) {
    int n = 0;
    while (n < 8 && lit(picture, x + dx * (n + 1), y + dy * (n + 1))) ++n;
    return n;
  };
  for (int y = 60; y + 12 < picture.height() - 120; ++y)
    for (int x = 200; x < 280 && x + 12 < picture.width(); ++x) {
      if (!lit(picture, x, y)) continue;
      const int left = run(x, y, -1, 0), right = run(x, y, 1, 0), up = run(x, y, 0, -1), down = run(x, y, 0, 1);
      if (left < 3 || right < 3 || up < 3 || down < 3 || left > 6 || right > 6 || up > 6 || down > 6) continue;
      if (lit(picture, x - 3, y - 3) || lit(picture, x + 3, y - 3) || lit(picture, x - 3, y + 3) || lit(picture, x + 3, y + 3)) continue;
      lowest = QPoint(x, y);
    }
  return lowest;
}

// The join page's first text field in `picture`, right of the sidebar: the topmost band, 20 rows
// or more, whose rows hold a run of 400 px or more of one fill darker than the page beside it; none
// when there is none.
std::optional<QRect> first_field(const QImage& picture) {
  int top = -1, left = 0;
  for (int y = 100; y < picture.height(); ++y) {
    const int page = qGray(picture.pixel(picture.width() - 30, y));
    int start = -1, found = -1;
    for (int x = 300; x < picture.width() && found < 0; ++x) {
      const QRgb c = picture.pixel(x, y);
      if (qGray(c) + 10 >= page) start = -1;
      else if (start < 0 || c != picture.pixel(x - 1, y)) start = x;
      if (start >= 0 && x - start >= 400) found = start;
    }
    if (found >= 0 && top < 0) top = y, left = found;
    if (found < 0 && top >= 0) {
      if (y - top >= 20) return QRect(left, top, 400, y - top);
      top = -1;
    }
  }
  return std::nullopt;
}

// A click as the X server delivers it: hovered first, pressed, released, the pointer away after.
bool click(const veknative::e2e::ShownWindow& shown, QPoint at) {
  const std::string move = "mousemove --window " + shown.id + " " + std::to_string(at.x()) + " " + std::to_string(at.y());
  return std::system(("xdotool " + move + " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1 sleep 0.2").c_str()) == 0 &&
         veknative::e2e::pointer_to_the_corner();
}

// Focuses the window and types `text` at it as keys through the X server; false when xdotool could not.
bool type(const veknative::e2e::ShownWindow& shown, const std::string& text) {
  return std::system(("xdotool windowfocus --sync " + shown.id + " && xdotool type --delay 15 '" + text + "'").c_str()) == 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks join_form_keys <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("join_form_keys", shots);
  for (const auto& language : {std::pair<std::string, std::string>{"C.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}}) {
    // Names, not a structured binding: the walk's lambdas take them, and clang 14 lets no lambda
    // take a binding.
    const std::string &lang = language.first, &name = language.second;
    veknative::e2e::SessionWalk walk("join-form-keys-" + name);
    const fs::path record = walk.root / "room.jsonl";
    const fs::path tests(vektest::test_source_dir());
    vektest::FakeServerProcess room(vektest::system_python(),
                                    {(tests / "collab" / "guest_client" / "scripted_room.py").string(), record.string(),
                                     (tests / "fakes").string()},
                                    vektest::FakeServerProcess::Ending::CloseInput);

    if (const std::string problem = walk.serve(fake_program, script().dump()); !problem.empty()) return fail(problem);
    if (const std::string problem = walk.launch("s-main", lang); !problem.empty()) return fail(name + ": " + problem);
    const auto& shown = walk.shown;
    auto rested = [&](const std::string& step, const std::optional<QImage>& before) {
      return taken.rested(shown->window, name + "-" + step, before, kStepLimit);
    };
    const auto opened = rested("opened", std::nullopt);
    if (!opened) return taken.fail(name + ": the window never drew the session and rested");
    const auto plus = collab_plus(*opened);
    if (!plus) return taken.fail(name + ": no \"+\" beside Collaboration in the sidebar (join-form-keys-" + name + "-opened.png)");
    if (!click(*shown, *plus)) return taken.fail("xdotool could not click the \"+\" beside Collaboration");
    const auto page = rested("page", opened);
    if (!page) return taken.fail(name + ": a click on the \"+\" beside Collaboration changed nothing");
    // ---- a click in the invite field, the invite typed, Tab on, the name typed, Enter joins ----
    const auto field = first_field(*page);
    if (!field) return taken.fail(name + ": no invite field on the join page (join-form-keys-" + name + "-page.png)");
    const std::string invite = room.url("/c/r1/?t=tok") + " passcode: K7M2QX9P";
    if (!click(*shown, QPoint(field->left() + 60, field->center().y())) || !type(*shown, invite) ||
        !veknative::e2e::press_keys(*shown, "Tab") || !type(*shown, "Lin"))
      return taken.fail("xdotool could not press Tab or type");
    const auto filled = rested("filled", page);
    if (!filled) return taken.fail(name + ": typing in the invite field changed nothing on the join page");
    if (!veknative::e2e::press_keys(*shown, "Return")) return taken.fail("xdotool could not press Enter");
    const bool unlocked = veknative::e2e::wait_for([&] { return !vektest::recorded_requests(record, "unlock").empty(); }, 10s);
    rested("joined", filled);
    if (!unlocked)
      return taken.fail(name + ": Enter after Tab and the name sent no join to the room: the name did not stand in the name "
                        "field (join-form-keys-" + name + "-filled.png shows where it went); the room saw: " + veknative::e2e::read_text_or_empty(record));
    const auto visits = vektest::recorded_requests(record, "visit");
    if (visits.empty() || visits[0].value("slug", "") != "r1" || visits[0].value("query", "") != "t=tok")
      return taken.fail(name + ": the join did not visit the typed link, whole; the room saw: " + veknative::e2e::read_text_or_empty(record));
    const json body = json::parse(vektest::recorded_requests(record, "unlock")[0].value("body", ""), nullptr, false);
    if (!body.is_object() || body.value("name", "") != "Lin" || body.value("passcode", "") != "K7M2QX9P")
      return taken.fail(name + ": the join did not carry the typed name in the name field and the invite's passcode alone: " +
                        body.dump() + " (join-form-keys-" + name + "-filled.png)");
  }
  std::cout << "join_form_keys e2e: started as a launcher does, in English and Chinese, the \"+\" beside Collaboration opened the "
               "join page, the invite typed in its invite field stayed there and Tab moved on to the name field, and Enter joined "
               "the scripted room with the whole link, its passcode and the typed name\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("join_form_keys", run);

}  // namespace join_form_keys_walk
