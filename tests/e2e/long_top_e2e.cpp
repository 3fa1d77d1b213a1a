// The top of a session of 50,000 entries is in reach of the keys and the scroll bar, in the real
// program started as a desktop launcher does (`veknative --url … --session …`, nothing in its
// environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) against the fake Host. The
// Host holds the long session, "s-long", and "s-short" with the long one's first entries only: the
// top of the long one must show what the short one shows at its top. The program is started on
// the short session first and pictured at its top, then started again on the long one, which
// opens at its end. The keys (Ctrl+Home, Page Up and Down, Ctrl+End) and the drags of the scroll
// bar's thumb come through the X server (xdotool); the pictures of the window are read from the X
// server by this process, each once the window has rested.
//
//   e2e_walks long_top <fake_host program> <screenshot folder>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

namespace long_top_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using veknative::e2e::ShownWindow;

// A 50,000-entry session opens in about a second; a loaded machine takes a few.
constexpr auto kStepLimit = 20s;
constexpr int kRecords = 50'000;
// More than a window's height of entries, fewer than a page of rows (200): the short session's top
// is its first entry, with no line of the rows shown above it.
constexpr int kShortRecords = 12;

int fail(const std::string& what) { return veknative::e2e::fail("long_top", what); }

// The chat's first `count` texts, a prompt and a reply in turn, each numbered: no two screens of it
// look alike.
std::vector<std::string> chat(int count) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i / 2 + 1);
    if (i % 2 == 0)
      texts.push_back("Question " + n + ": where does entry " + n + " of the long session start?");
    else
      texts.push_back("## Answer " + n + "\n\nEntry " + n + " starts where answer " + std::to_string(i / 2) +
                      " ends.\n\n- point " + n + "\n- another point\n");
  }
  return texts;
}

// `text` as a JSON string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// A snapshot of the chat's first `count` records under `title`, as the Host writes them (a
// prompt's source and content at the top of its data, a reply's under its message). Written as
// text: the tests are built without optimisation, where building 50,000 records as JSON values
// takes seconds.
std::string snapshot(const std::string& title, int count) {
  const std::vector<std::string> texts = chat(count);
  std::string records;
  records.reserve(static_cast<std::size_t>(count) * 320);
  for (int i = 0; i < count; ++i) {
    const bool user = i % 2 == 0;
    const std::string content = "[{\"type\":\"text\",\"text\":" + quoted(texts[static_cast<std::size_t>(i)]) + "}]";
    if (i > 0) records += ',';
    records += "{\"event\":{\"type\":\"" + std::string(user ? "user" : "assistant") + "/message\",\"seq\":" +
               std::to_string(i + 1) + ",\"time\":" + std::to_string(1'700'000'000'000LL + i * 1000LL) + ",\"data\":{";
    if (user)
      records += "\"source\":{\"kind\":\"user\"},\"content\":" + content +
                 ",\"message\":{\"role\":\"user\",\"content\":" + content + "}";
    else
      records += "\"message\":{\"role\":\"assistant\",\"content\":" + content + "}";
    records += "}}}";
  }
  return "{\"items\":[{\"type\":\"snapshot\",\"header\":{\"title\":" + quoted(title) +
         ",\"cwd\":\"/work/veknative\"},\"cursor\":" + std::to_string(count) + ",\"records\":[" + records +
         "],\"projections\":{}}]}";
}

// The Host's script: both sessions listed, each followed with its snapshot. The sidebar shows how
// long ago each was updated, in whole days here: ten and a half days ago, that figure stays the
// same for the walk's minute, wherever in the day it runs.
std::string two_sessions_script() {
  const double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double updated = now_ms - 10.5 * 24 * 3600 * 1000;
  json script;
  script["rpc"]["session/list"]["value"]["items"] =
      json::array({{{"sessionId", "s-long"}, {"cwd", "/work/veknative"}, {"updatedAt", updated + 2000}},
                   {{"sessionId", "s-short"}, {"cwd", "/work/veknative"}, {"updatedAt", updated + 1000}}});
  script["rpc"]["session/prompt"]["value"] = json::object();
  const std::string rpc = script["rpc"].dump();
  return "{\"rpc\":" + rpc + ",\"streams\":{\"session/follow\":{\"items\":[],\"bySession\":{\"s-short\":" +
         snapshot("Short session", kShortRecords) + ",\"s-long\":" + snapshot("Long session", kRecords) + "}}}}";
}

// The scroll bar's thumb in column `x` between `top` and `bottom`: the longest run of pixels of
// another colour than the track's, the column's most common one. Its first and last row, or none.
std::optional<std::pair<int, int>> thumb_in(const QImage& image, int x, int top, int bottom) {
  std::map<QRgb, int> counts;
  for (int y = top; y <= bottom; ++y) ++counts[image.pixel(x, y)];
  const QRgb track = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::optional<std::pair<int, int>> best;
  for (int y = top; y <= bottom;) {
    if (image.pixel(x, y) == track) {
      ++y;
      continue;
    }
    const int from = y;
    while (y <= bottom && image.pixel(x, y) != track) ++y;
    if (!best || y - 1 - from > best->second - best->first) best = std::make_pair(from, y - 1);
  }
  return best;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks long_top <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  const fs::path root = veknative::e2e::walk_root("long-top");
  const veknative::e2e::LauncherHome home{root};
  home.create();
  std::ofstream(root / "script.json") << two_sessions_script();

  // Both end with the walk, on every road out of it: the program first, then the Host.
  veknative::e2e::FakeHostProcess host;
  const fs::path log = root / "requests.jsonl";
  if (!veknative::e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log, host))
    return fail("the fake Host did not start");

  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("long_top", shots);
  std::unique_ptr<veknative::e2e::LaunchedWindow> program;
  std::optional<ShownWindow> shown;
  std::string problem;
  // The program started on `session`, its window found and the pointer away from it.
  auto launch = [&](const std::string& session) {
    program.reset();  // the window before ends first
    program = std::make_unique<veknative::e2e::LaunchedWindow>();
    problem = veknative::e2e::launch_on_session(*program, shown, home, host.url, log, session,
                                                root / ("window-" + session + ".log"));
    return problem.empty();
  };
  // One step: what `act` does at the window (nothing when not given; false, with the problem
  // written or not, when it could not), then its picture once it has moved off `before` and rested.
  auto step = [&](const std::string& name, const std::string& what, const std::optional<QImage>& before,
                  const std::function<bool()>& act = {}) -> std::optional<QImage> {
    if (act && !act()) {
      if (problem.empty()) problem = "xdotool could not " + what;
      return std::nullopt;
    }
    std::optional<QImage> picture = veknative::e2e::rested_picture(shown->window, before, kStepLimit);
    if (!picture) {
      const QImage now = veknative::e2e::picture_of(shown->window);
      taken.keep(name + "-not-rested", now);
      problem = "after " + what + " the window " +
                (before && now == *before ? "still shows what it showed before"
                                          : "did not rest (" + std::to_string(veknative::e2e::kWindowRested.count()) +
                                                " s with no pixel changed)") +
                " within " + std::to_string(std::chrono::seconds(kStepLimit).count()) + " s (long-top-" + name +
                "-not-rested.png)";
      return std::nullopt;
    }
    taken.keep(name, *picture);
    return picture;
  };
  auto keys = [&](const std::string& k) { return [&shown, k] { return veknative::e2e::press_keys(*shown, k); }; };

  // ---- the short session's top ----
  if (!launch("s-short")) return taken.fail(problem);
  const auto short_end = step("short-end", "open s-short", std::nullopt);
  if (!short_end) return taken.fail(problem);
  // Its top by Page Up, pressed more often than it has pages: what the long one's Ctrl+Home must
  // show is read without it.
  const auto short_top = step("short-top", "press Page Up 30 times in s-short", short_end, keys("--repeat 30 --delay 5 Prior"));
  if (!short_top) return taken.fail(problem);

  // ---- the long session: opened at its end, Ctrl+Home to its first entry ----
  if (!launch("s-long")) return taken.fail(problem);
  const auto end = step("end", "open s-long", std::nullopt);
  if (!end) return taken.fail(problem);
  const auto top = step("top", "press Ctrl+Home at the end", end, keys("ctrl+Home"));
  if (!top) return taken.fail(problem);
  if (top->size() != short_top->size())
    return taken.fail("the window launched on s-long is not the size of the one on s-short: " +
                      veknative::e2e::difference(*short_top, *top));

  // Where the transcript is, read from the pictures: the scroll bar is the run of columns at the
  // right whose pixels differ between the end and the top of one session (its thumb moved from
  // the bottom of its track to the top), and the transcript's rows are where the two differ left
  // of the bar (the sidebar, the header and the composer show the same at both).
  const QRect window_area = end->rect();
  const QRect changed = veknative::e2e::changed_area(*end, *top, window_area);
  if (changed.isEmpty()) return taken.fail("the end and the top of s-long look alike");
  auto column_differs = [&](int x) {
    for (int y = changed.top(); y <= changed.bottom(); ++y)
      if (end->pixel(x, y) != top->pixel(x, y)) return true;
    return false;
  };
  int bar_right = changed.right(), bar_left = bar_right;
  while (bar_left > changed.left() && column_differs(bar_left - 1)) --bar_left;
  if (bar_right - bar_left > 24 || bar_right < window_area.width() - 40)
    return taken.fail("no scroll bar at the window's right edge: the end and the top differ in columns " +
                      std::to_string(bar_left) + " to " + std::to_string(bar_right));
  const int bar_x = (bar_left + bar_right) / 2;
  const QRect rows_area =
      veknative::e2e::changed_area(*end, *top, QRect(QPoint(0, 0), QPoint(bar_left - 1, window_area.bottom())));

  // The long session's top shows a line above its first entry (the "Latest" button and which of
  // its rows are shown, 1 to 200 of 50,000) that the short one, a page of rows long, has not: its
  // entries stand lower by that line. The upper two thirds of the short one's rows (above the
  // jump button the long one shows) are looked for in the long one, lower by up to 120 px.
  const QRect compared(rows_area.left(), rows_area.top(), rows_area.width(), rows_area.height() * 2 / 3);
  const QImage short_rows = short_top->copy(compared);
  std::optional<int> lower;
  for (int dy = 0; dy <= 120 && !lower; ++dy)
    if (top->copy(compared.translated(0, dy)) == short_rows) lower = dy;
  if (!lower) {
    taken.keep("short-rows", short_rows);
    return taken.fail("after Ctrl+Home the transcript of s-long does not show the first entries as s-short does at its "
                      "top, at no height within 120 px of it (long-top-top.png against long-top-short-rows.png, the "
                      "short one's rows)");
  }

  // ---- Page Up at the top changes nothing ----
  if (!veknative::e2e::press_keys(*shown, "Prior")) return taken.fail("xdotool could not press Page Up");
  for (const auto stop = std::chrono::steady_clock::now() + veknative::e2e::kWindowRested + 1s;
       std::chrono::steady_clock::now() < stop; std::this_thread::sleep_for(veknative::e2e::kWindowLook)) {
    const QImage now = veknative::e2e::picture_of(shown->window);
    if (now != *top) {
      taken.keep("top-page-up", now);
      return taken.fail("Page Up at the top moved the window: " + taken.differs("top-page-up", *top, now));
    }
  }

  // ---- the scroll bar's thumb, dragged to the top of its track, takes the page to its top ----
  // A press on the thumb where the picture shows it, a move up past the track's top, a release;
  // then the pointer away, so that nothing shows it.
  auto drag_thumb_up = [&](const QImage& from) {
    return [&, from] {
      const auto thumb = thumb_in(from, bar_x, rows_area.top(), rows_area.bottom());
      if (!thumb) {
        problem = "no scroll bar's thumb in column " + std::to_string(bar_x) + " of the picture before the drag";
        return false;
      }
      const int y = (thumb->first + thumb->second) / 2;
      const std::string at = "mousemove --window " + shown->id + " " + std::to_string(bar_x) + " ";
      const std::string moves = "xdotool " + at + std::to_string(y) + " sleep 0.1 mousedown 1 sleep 0.1 " + at +
                                std::to_string(y - 20) + " sleep 0.1 " + at + std::to_string(rows_area.top() - 40) +
                                " sleep 0.1 mouseup 1";
      return std::system(moves.c_str()) == 0 && veknative::e2e::pointer_to_the_corner();
    };
  };
  const auto down = step("top-page-down", "press Page Down at the top", top, keys("Next"));
  if (!down) return taken.fail(problem);
  const auto bar_top =
      step("bar-to-top", "drag the scroll bar's thumb to the top a page down from it", down, drag_thumb_up(*down));
  if (!bar_top) return taken.fail(problem);
  if (*bar_top != *top)
    return taken.fail("the scroll bar's thumb dragged to the top of its track did not bring back the first entry: " +
                      taken.differs("bar-to-top", *top, *bar_top));

  // ---- Ctrl+End back to the end; Page Up moves off it and Page Down comes back ----
  const auto end_again = step("end-again", "press Ctrl+End at the top", bar_top, keys("ctrl+End"));
  if (!end_again) return taken.fail(problem);
  if (*end_again != *end) return taken.fail("Ctrl+End did not bring back the end: " + taken.differs("end-again", *end, *end_again));
  const auto up = step("end-page-up", "press Page Up at the end", end_again, keys("Prior"));
  if (!up) return taken.fail(problem);
  const auto back = step("end-page-down", "press Page Down a page above the end", up, keys("Next"));
  if (!back) return taken.fail(problem);
  if (*back != *end)
    return taken.fail("Page Down after Page Up did not come back to the end: " + taken.differs("end-page-down", *end, *back));

  // ---- from the end: the bar reaches the top of the rows shown, as Page Up does ----
  // Without a scrubber's anchor the window shows the session's last 200 rows (its older ones come
  // by the button above them): the thumb's track and Page Up both end at their top.
  const auto page_top = step("page-top", "press Page Up 150 times at the end", back,
                             [&] { return veknative::e2e::press_keys(*shown, "--repeat 150 --delay 5 Prior"); });
  if (!page_top) return taken.fail(problem);
  const auto end_third = step("end-third", "press Ctrl+End at the rows' top", page_top, keys("ctrl+End"));
  if (!end_third) return taken.fail(problem);
  const auto bar_page_top = step("bar-from-end", "drag the scroll bar's thumb from the end to the top", end_third,
                                 drag_thumb_up(*end_third));
  if (!bar_page_top) return taken.fail(problem);
  if (*bar_page_top != *page_top)
    return taken.fail("the thumb dragged from the end to the top of its track did not reach the top that Page Up reached: " +
                      taken.differs("bar-from-end", *page_top, *bar_page_top));

  std::cout << "long_top e2e: started as a launcher does on a session of " << kRecords
            << " entries, Ctrl+Home showed its first entries as the short session shows them (" << *lower
            << " px lower, under the line of the rows shown), Page Up there changed nothing, the scroll bar's thumb "
               "dragged to its top came back to them, Ctrl+End, Page Up and Page Down moved as they should, and from "
               "the end the thumb reached the top of the rows shown as Page Up did\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("long_top", run);

}  // namespace long_top_walk
