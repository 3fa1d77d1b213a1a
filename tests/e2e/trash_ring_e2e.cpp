// The trash question at the project tree's foot, by keyboard, seen from outside the program: the
// real program is started as a desktop launcher starts it (`veknative --url … --session s-trash`,
// nothing in its environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) against the fake
// Host, which serves a real project folder and names itself after this computer, so the window
// counts it as local and offers the writes. A click on the header's files button opens the tree, a
// right click on notes.md's row its menu, and a click on the red Delete asks "Move to trash" under
// the tree. Tab rings the question's two buttons, Confirm then Cancel and round again, and moves
// nothing else in the window; Enter on the ringed Cancel puts the question away with the file kept
// (the question's own Enter would confirm), Escape with the ring on Confirm too, and Space on the
// ringed Confirm moves the file to the trash (read on disk and off the tree). In English and in
// Chinese; keys and clicks come through the X server (xdotool).
//
//   e2e_walks trash_ring <fake_host program> <screenshot folder>
#include <unistd.h>

#include <algorithm>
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
#include <QPoint>
#include <QRect>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"

namespace trash_ring_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace e2e = veknative::e2e;

constexpr auto kStepLimit = 14s;

int fail(const std::string& what) { return e2e::fail("trash_ring", what); }

std::string this_computer() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

json script(const std::string& cwd, const std::string& host_name) {
  const json records = e2e::chat_records({"Tidy the notes.", "Which one goes?"});
  json workspace_items = json::array(
      {{{"type", "baseline"},
        {"value", {{"items", json::array({{{"workspaceId", "w1"}, {"title", "parser"}, {"path", cwd}, {"sessionIds", json::array({"s-trash"})}}})}}}}});
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-trash"}, {"cwd", cwd}}})}}}}},
            {"session/canOpenWorkspacePath", {{"value", false}}}}},
          {"streams", {{"session/follow", {{"items", e2e::snapshot_items("Notes", cwd, records)}}}, {"workspace/follow", {{"items", workspace_items}}}}},
          {"http", {{"/api/present.host", {{"json", {{"name", host_name}}}}}}},
          {"workspaceFolder", cwd}};
}

// The header's icon buttons at its right end, left to right: the centres of the runs of columns,
// in the band under the window's menu bar, that hold pixels other than the header's fill (a gap
// of fewer than 8 columns within an icon, as between the dots of "more"); the window's edge left out.
std::vector<QPoint> header_icons(const QImage& picture) {
  const int top = 50, bottom = 92, left = picture.width() - 200, right = picture.width() - 4;
  const QRgb fill = picture.pixel(left, top);
  std::vector<QPoint> out;
  int start = -1, last = -1, low = bottom, high = top;
  for (int x = left; x <= right; ++x) {
    bool ink = false;
    for (int y = top; x < right && y <= bottom; ++y)
      if (picture.pixel(x, y) != fill) ink = true, low = std::min(low, y), high = std::max(high, y);
    if (ink && start < 0) start = x;
    if (ink) last = x;
    if (start >= 0 && (x == right || x - last >= 8)) {
      out.emplace_back((start + last) / 2, (low + high) / 2);
      start = -1, low = bottom, high = top;
    }
  }
  return out;
}

// The bands of rows within `area` that hold pixels other than the fill at its top left corner,
// top to bottom.
std::vector<QRect> ink_bands(const QImage& picture, const QRect& area) {
  const QRgb fill = picture.pixel(area.topLeft());
  std::vector<QRect> out;
  int start = -1, left = area.right(), right = area.left();
  for (int y = area.top(); y <= area.bottom() + 1; ++y) {
    bool ink = false;
    for (int x = area.left(); y <= area.bottom() && x <= area.right(); ++x)
      if (picture.pixel(x, y) != fill) ink = true, left = std::min(left, x), right = std::max(right, x);
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      out.emplace_back(QPoint(left, start), QPoint(right, y - 1));
      start = -1, left = area.right(), right = area.left();
    }
  }
  return out;
}

// The centre of the red pixels in `area` (red ahead of green and blue alike, as the palettes' red
// and the smoothed edges of what is drawn in it; not their gold or amber), none when there are none.
std::optional<QPoint> red_spot(const QImage& picture, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      if (qRed(p) - qGreen(p) >= 60 && std::abs(qGreen(p) - qBlue(p)) <= 30) box |= QRect(x, y, 1, 1);
    }
  if (box.isNull()) return std::nullopt;
  return box.center();
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks trash_ring <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  const std::string computer = this_computer();
  if (computer.empty()) return fail("this computer has no name to give the fake Host");
  QGuiApplication qapp(argc, argv);
  e2e::WalkPictures taken("trash_ring", shots);
  for (const auto& language : {std::pair<std::string, std::string>{"C.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}}) {
    // Names, not a structured binding: the walk's lambdas take them, and clang 14 lets no lambda
    // take a binding.
    const std::string &lang = language.first, &name = language.second;
    e2e::SessionWalk walk("trash-ring-" + name);
    const fs::path proj = walk.root / "parser", notes = proj / "notes.md";
    const fs::path trashed = walk.home.data() / "Trash" / "files" / "notes.md";
    fs::create_directories(proj);
    std::ofstream(notes) << "# Notes\n";
    if (const std::string problem = walk.serve(fake_program, script(proj.string(), computer).dump()); !problem.empty())
      return fail(problem);
    if (const std::string problem = walk.launch("s-trash", lang); !problem.empty()) return fail(name + ": " + problem);
    const auto& shown = walk.shown;
    const std::string shot = " (trash-ring-" + name + "-";
    auto rested = [&](const std::string& step, const std::optional<QImage>& before) {
      return taken.rested(shown->window, name + "-" + step, before, kStepLimit);
    };
    // A click of `button` as the X server delivers it: hovered first, pressed, released, the pointer away after.
    auto click = [&](QPoint at, int button) {
      const std::string to = "mousemove --window " + shown->id + " " + std::to_string(at.x()) + " " + std::to_string(at.y());
      const std::string b = std::to_string(button);
      return std::system(("xdotool " + to + " sleep 0.3 mousedown " + b + " sleep 0.15 mouseup " + b + " sleep 0.2").c_str()) == 0 &&
             e2e::pointer_to_the_corner();
    };
    auto kept = [&] { return fs::is_regular_file(notes) && !fs::exists(trashed); };

    // ---- the header's files button opens the project tree in the rail ----
    const auto opened = rested("opened", std::nullopt);
    if (!opened) return taken.fail(name + ": the window never drew the session and rested");
    const auto icons = header_icons(*opened);
    if (icons.size() < 3) return taken.fail(name + ": no three icon buttons (appearance, files, more) at the header's right end" + shot + "opened.png)");
    if (!click(icons[icons.size() - 2], 1)) return taken.fail("xdotool could not click the header's files button");
    const auto tree = rested("tree", opened);
    if (!tree) return taken.fail(name + ": a click on the header's files button changed nothing" + shot + "tree.png)");
    // The rail's new rows: the project's head, then notes.md's row, the last.
    const auto bands = ink_bands(*tree, e2e::changed_area(*opened, *tree, QRect(30, 100, 240, 680)));
    if (bands.size() < 2) return taken.fail(name + ": the files button opened no project tree with notes.md's row in the rail" + shot + "tree.png)");
    const QRect row = bands.back();

    // A right click on notes.md's row, then its menu's red Delete: the question under the tree,
    // `box` what it changed there; none, with what was not seen in `problem`.
    std::string problem;
    auto ask = [&](const std::string& step, QRect& box) -> std::optional<QImage> {
      if (!click(QPoint(row.left() + 40, row.center().y()), 3)) return problem = "xdotool could not right-click notes.md's row", std::nullopt;
      const auto menu = rested(step + "-menu", tree);
      if (!menu) return problem = name + ": a right click on notes.md's row opened no menu" + shot + step + "-menu.png)", std::nullopt;
      const auto red = red_spot(*menu, e2e::changed_area(*tree, *menu, menu->rect()));
      if (!red)
        return problem = name + ": the menu of notes.md offers no red Delete: the window does not count the Host as this computer" + shot +
                         step + "-menu.png)",
               std::nullopt;
      if (!click(*red + QPoint(40, 0), 1)) return problem = "xdotool could not click Delete", std::nullopt;
      const auto question = rested(step, menu);
      box = question ? e2e::changed_area(*tree, *question, QRect(0, 200, 280, 640)) : QRect();
      if (box.isEmpty()) return problem = name + ": Delete asked nothing at the tree's foot" + shot + step + ".png)", std::nullopt;
      return question;
    };
    // A Tab: the window's rested picture after it, which moved a ring within the question's `box`
    // and changed nothing else; none, with what was not seen in `problem`.
    auto tab = [&](const std::string& step, const QImage& before, const QRect& box) -> std::optional<QImage> {
      if (!e2e::press_keys(*shown, "Tab")) return problem = "xdotool could not press Tab", std::nullopt;
      auto now = rested(step, before);
      if (!now) return problem = name + ": Tab (" + step + ") rang no button of the question" + shot + step + ".png)", std::nullopt;
      if (!box.contains(e2e::changed_area(before, *now, now->rect())))
        return problem = name + ": Tab (" + step + ") changed the window outside the question: " + taken.differs(step, before, *now), std::nullopt;
      return now;
    };
    // The question gone from the tree's foot: what its box shows is what it showed before the question.
    auto answered = [&](const QImage& now, const QRect& box) { return e2e::changed_area(*tree, now, box).isNull(); };

    // ---- the ring: Confirm, Cancel, and round again, inside the question ----
    QRect box;
    const auto question = ask("question", box);
    if (!question) return taken.fail(problem);
    std::vector<QImage> ringed;
    for (int i = 1; i <= 4; ++i) {
      const auto now = tab("tab-" + std::to_string(i), ringed.empty() ? *question : ringed.back(), box);
      if (!now) return taken.fail(problem);
      ringed.push_back(*now);
    }
    const QRect first = e2e::changed_area(*question, ringed[0], box), second = e2e::changed_area(*question, ringed[1], box);
    if (first.center().x() >= second.center().x())
      return taken.fail(name + ": the first Tab did not ring the question's left button (Confirm) and the second its right one (Cancel)" +
                        shot + "tab-1.png, tab-2.png)");
    if (ringed[2] != ringed[0] || ringed[3] != ringed[1])
      return taken.fail(name + ": the third and fourth Tab did not ring Confirm and Cancel again: the ring is not the question's two buttons" +
                        shot + "tab-3.png, tab-4.png)");

    // ---- Enter on the ringed Cancel: the question goes, the file stays ----
    if (!e2e::press_keys(*shown, "Return")) return taken.fail("xdotool could not press Enter");
    const auto cancelled = rested("enter-on-cancel", ringed[3]);
    if (!cancelled || !answered(*cancelled, box)) return taken.fail(name + ": Enter on the ringed Cancel did not put the question away" + shot + "enter-on-cancel.png)");
    if (!kept()) return taken.fail(name + ": Enter on the ringed Cancel moved notes.md to the trash, as Confirm does");

    // ---- Escape with the ring on Confirm: the question goes, the file stays ----
    QRect again;
    const auto asked = ask("asked-again", again);
    if (!asked) return taken.fail(problem);
    const auto on_confirm = tab("again-tab", *asked, again);
    if (!on_confirm) return taken.fail(problem);
    if (!e2e::press_keys(*shown, "Escape")) return taken.fail("xdotool could not press Escape");
    const auto escaped = rested("escape", on_confirm);
    if (!escaped || !answered(*escaped, again)) return taken.fail(name + ": Escape did not put the question away" + shot + "escape.png)");
    if (!kept()) return taken.fail(name + ": Escape moved notes.md to the trash, where Cancel keeps it");

    // ---- Space on the ringed Confirm: notes.md goes to the trash and off the tree ----
    QRect last_box;
    const auto asked_last = ask("asked-last", last_box);
    if (!asked_last) return taken.fail(problem);
    const auto confirm = tab("last-tab", *asked_last, last_box);
    if (!confirm) return taken.fail(problem);
    if (!e2e::press_keys(*shown, "space")) return taken.fail("xdotool could not press Space");
    if (!e2e::wait_for([&] { return !fs::exists(notes) && fs::is_regular_file(trashed); }, 10s))
      return taken.fail(name + ": Space on the ringed Confirm did not move notes.md into the trash (" + trashed.string() + ")");
    const auto gone = rested("space-on-confirm", confirm);
    if (!gone || !e2e::changed_area(*tree, *gone, row).isValid())
      return taken.fail(name + ": after Space on the ringed Confirm the tree still shows notes.md's row" + shot + "space-on-confirm.png)");
  }

  std::cout << "trash_ring e2e: started as a launcher does, in English and Chinese, the header's files button opened the tree, "
               "Delete in notes.md's menu asked at its foot, Tab rang Confirm and Cancel and round, Enter on the ringed Cancel and "
               "Escape kept the file, Space on the ringed Confirm moved it to the trash\n";
  return 0;
}

const e2e::WalkEntry registered("trash_ring", run);

}  // namespace trash_ring_walk
