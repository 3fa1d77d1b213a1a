// Rows let go at rest come back drawn as they were, seen from outside the program. The real program
// is started as a desktop launcher does (`veknative --url … --session s-main`, nothing in its
// environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) on a session many window heights
// tall, each reply its own. Once the window rests, the rows more than a window's height from the
// view let go of what they built. The walk goes to the top (rows let go at the first rest, built
// again), back to the end (the end's rows let go while the window rested at the top) and to the
// top again, waiting each time for the window to rest; the pictures of the window, read from the X
// server by this process, are the same pixel for pixel wherever the window shows the same place.
// The keys come through the X server (xdotool).
//
//   e2e_walks rest_rows <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "test_paths.hpp"

namespace rest_rows_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using veknative::e2e::has_request;
using veknative::e2e::wait_for;

// The window rests 1.5 s after its last whole frame: a picture unchanged for this long was taken
// after the rest, with room for a whole frame that changed no pixel and for a loaded machine.
constexpr auto kRested = 3s;
constexpr auto kLook = 200ms;
constexpr auto kStepLimit = 14s;
constexpr int kReplies = 90;

int fail(const std::string& what) { return veknative::e2e::fail("rest_rows", what); }

// A long chat, a prompt and a reply in turn: each reply its own heading, one to three paragraphs,
// a list and every third one a code block (with its buttons), so that no two screens look alike.
std::vector<std::string> long_chat() {
  static const char* const kTopics[] = {"the scroll offset", "the row cache", "the font atlas", "the layout pass",
                                        "the event queue",   "the clip stack", "the glyph runs", "the frame timer"};
  static const char* const kVerbs[] = {"keeps", "measures", "draws", "lets go of", "builds", "moves"};
  std::vector<std::string> texts;
  for (int i = 0; i < kReplies; ++i) {
    const std::string n = std::to_string(i + 1), topic = kTopics[i % 8], other = kTopics[(i * 5 + 3) % 8];
    texts.push_back("Question " + n + ": how does " + topic + " work with " + other + "?");
    std::string reply = "## Answer " + n + " on " + topic + "\n\n";
    for (int p = 0; p <= i % 3; ++p) {
      reply += "Paragraph " + std::to_string(p + 1) + " of answer " + n + ": " + topic + " " + kVerbs[(i + p) % 6] +
               " what " + other + " " + kVerbs[(i * 7 + p) % 6] + ", step " + std::to_string(i * 3 + p) + ".";
      for (int s = 0; s < (i + p) % 4; ++s) reply += " It goes on for another sentence, number " + std::to_string(s + 1) + ".";
      reply += "\n\n";
    }
    for (int l = 0; l < 1 + i % 4; ++l) reply += "- point " + std::to_string(l + 1) + " about " + kTopics[(i + l) % 8] + "\n";
    if (i % 3 == 1) reply += "\n```cpp\nfor (int k = 0; k < " + std::to_string(i * 11) + "; ++k) visit(rows[k]);\n```\n";
    texts.push_back(reply);
  }
  return texts;
}

json long_session_script() {
  const json records = veknative::e2e::chat_records(long_chat());
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
                   {"session/prompt", {{"value", json::object()}}}}},
          {"streams", {{"session/follow", {{"items", veknative::e2e::snapshot_items("Long chat", "/work/veknative", records)}}}}}};
}

// The program's window as the X server holds it.
QImage picture_of(WId window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

// More than one colour in the picture: the window drew something.
bool drawn(const QImage& image) {
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return true;
  return false;
}

// Waits until the window shows something other than `before` (when given) and then changes
// nothing for kRested: the picture of the rested window, or none when that did not come by `limit`.
std::optional<QImage> rested_picture(WId window, const std::optional<QImage>& before, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  bool moved = false;
  QImage last;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    const QImage now = picture_of(window);
    const auto at = std::chrono::steady_clock::now();
    moved = moved || (drawn(now) && (!before || now != *before));
    if (now != last) {
      last = now;
      since = at;
    } else if (moved && at - since >= kRested) {
      return last;
    }
    std::this_thread::sleep_for(kLook);
  }
  return std::nullopt;
}

// Where two pictures differ: "N pixels within WxH+X+Y".
std::string difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return "a picture of " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " against one of " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  int left = a.width(), top = a.height(), right = -1, bottom = -1;
  long count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        ++count;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
      }
  return std::to_string(count) + " pixels within " + std::to_string(right - left + 1) + "x" + std::to_string(bottom - top + 1) +
         "+" + std::to_string(left) + "+" + std::to_string(top);
}

// `a` dimmed, the pixels where `b` differs from it red.
QImage marked(const QImage& a, const QImage& b) {
  QImage out = a.copy();
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = out.pixel(x, y);
      const bool differs = x < b.width() && y < b.height() && b.pixel(x, y) != p;
      out.setPixel(x, y, differs ? qRgb(255, 0, 0) : qRgb(qRed(p) / 3, qGreen(p) / 3, qBlue(p) / 3));
    }
  return out;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks rest_rows <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  const char* display = std::getenv("DISPLAY");
  if (!display) return fail("no DISPLAY");
  const fs::path root = veknative::e2e::walk_root("rest-rows");
  for (const char* d : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(root / d);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  std::ofstream(root / "script.json") << long_session_script().dump();

  // Both end with the walk, on every road out of it: the program first, then the Host.
  veknative::e2e::FakeHostProcess host;
  const fs::path log = root / "requests.jsonl";
  if (!veknative::e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log, host))
    return fail("the fake Host did not start");
  const std::vector<std::string> env = {
      "HOME=" + (root / "home").string(),
      std::string("DISPLAY=") + display,
      std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
      "LANG=C.UTF-8",
      "XDG_CONFIG_HOME=" + (root / "config").string(),
      "XDG_DATA_HOME=" + (root / "data").string(),
      "XDG_CACHE_HOME=" + (root / "cache").string(),
      "XDG_STATE_HOME=" + (root / "state").string(),
      "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
  };
  veknative::e2e::LaunchedWindow program;
  program.pid = veknative::e2e::spawn_with_env({vektest::veknative_bin(), "--url", host.url, "--session", "s-main"}, env,
                                               root / "window.log");
  auto program_says = [&] { return veknative::e2e::read_text_or_empty(root / "window.log").substr(0, 2000); };
  if (!wait_for([&] { return has_request(log, "/connect") && has_request(log, "/api/session/projections", "s-main"); }, 30s))
    return fail("the launched program never opened s-main on the Host; it said: " + program_says());
  const std::string id = veknative::e2e::command_output("xdotool search --sync --onlyvisible --pid " +
                                                        std::to_string(program.pid) + " 2>/dev/null | head -n 1");
  if (id.empty()) return fail("the launched window was not found on the display");
  const WId window = static_cast<WId>(std::stoull(id));
  // The pointer away in the screen's corner, beyond the window: no row shows what it shows under it.
  if (std::system("xdotool mousemove $(xdotool getdisplaygeometry | awk '{print $1 - 1, $2 - 1}')") != 0)
    return fail("xdotool could not move the pointer off the window");

  QGuiApplication qapp(argc, argv);
  std::vector<std::pair<std::string, QImage>> taken;
  auto failed = [&](const std::string& what) {
    fs::create_directories(shots);
    for (const auto& [name, image] : taken)
      image.save(QString::fromStdString((shots / ("rest-rows-" + name + ".png")).string()));
    return fail(what);
  };
  // One step: the keys at the window, then its picture once it has moved off `before` and rested.
  bool keys_refused = false;
  auto step = [&](const std::string& name, const std::string& keys, const std::optional<QImage>& before) {
    keys_refused = !keys.empty() && std::system(("xdotool windowfocus --sync " + id + " && xdotool key " + keys).c_str()) != 0;
    if (keys_refused) return std::optional<QImage>();
    std::optional<QImage> picture = rested_picture(window, before, kStepLimit);
    if (picture) taken.emplace_back(name, *picture);
    return picture;
  };
  auto not_rested = [&](const std::string& keys, const std::string& place) -> std::string {
    if (keys_refused) return "xdotool could not focus the window and press " + keys;
    return "after " + keys + " the window did not move off the last picture to " + place + " and rest there (" +
           std::to_string(std::chrono::seconds(kRested).count()) + " s with no pixel changed)";
  };

  // The end as the window opens it is not the one to compare with: there the buttons' antialiased
  // icons can come out a level or two of colour off the same end reached with Ctrl+End, rows let go
  // or not (a Page Up and back shows it as well). The end compared is Ctrl+End's from a page up,
  // where every row of the end stayed within a window's height of the view and was kept.
  const auto opened = step("opened", "", std::nullopt);
  if (!opened) return failed("the window never drew the session and rested");
  const auto page_up = step("page-up", "Prior", opened);
  if (!page_up) return failed(not_rested("Page Up", "a page above the end"));
  const auto end = step("end", "ctrl+End", page_up);
  if (!end) return failed(not_rested("Ctrl+End", "the end"));
  // At rest at the end, the top's rows were let go: the top is drawn by rows built again.
  const auto top = step("top", "ctrl+Home", end);
  if (!top) return failed(not_rested("Ctrl+Home", "the top"));
  // At rest at the top, the end's rows were let go.
  const auto end_again = step("end-again", "ctrl+End", top);
  if (!end_again) return failed(not_rested("the second Ctrl+End", "the end"));
  if (*end_again != *end) {
    taken.emplace_back("end-again-differs", marked(*end, *end_again));
    return failed("the end, its rows let go while the window rested at the top, was drawn otherwise: " +
                  difference(*end, *end_again));
  }
  const auto top_again = step("top-again", "ctrl+Home", end_again);
  if (!top_again) return failed(not_rested("the second Ctrl+Home", "the top"));
  if (*top_again != *top) {
    taken.emplace_back("top-again-differs", marked(*top, *top_again));
    return failed("the top, its rows let go again while the window rested at the end, was drawn otherwise: " +
                  difference(*top, *top_again));
  }

  std::cout << "rest_rows e2e: started as a launcher does, the window drew its end and its top pixel for pixel as "
               "before after resting at the other, their rows let go and built again\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("rest_rows", run);

}  // namespace rest_rows_walk
