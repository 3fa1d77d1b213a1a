// A reply's code block, seen from outside the program: the real program is started as a desktop
// launcher does (`veknative --url … --session s-main`, nothing in its environment but HOME, DISPLAY,
// PATH, LANG and fresh XDG folders) on a session whose reply holds a fenced code block. The block's
// bar is found in the window's picture (the band of the bar's fill, its two buttons at its right
// end); a click on its copy button, through the X server, puts the code on the system clipboard,
// read back by this process, and a click on its full-screen button opens the code reader over the
// window, which Escape closes again.
//
//   e2e_walks code_block <fake_host program> <screenshot folder>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "ui/palette.hpp"

namespace code_block_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 14s;
constexpr const char* kCode = "cmake --build build -j2\nctest --output-on-failure";

int fail(const std::string& what) { return veknative::e2e::fail("code_block", what); }

json script() {
  const json records = veknative::e2e::chat_records(
      {"How do I build and test it?", std::string("Build it, then run the tests:\n\n```bash\n") + kCode + "\n```\n\nBoth from the checkout."});
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
                   {"session/prompt", {{"value", json::object()}}}}},
          {"streams", {{"session/follow", {{"items", veknative::e2e::snapshot_items("Code block", "/work/veknative", records)}}}}}};
}

// The code block's bar in `picture`: the widest band, at least 20 rows tall, whose rows hold a run
// of 200 px or more of one of the palettes' bar fill; none when there is no such band.
std::optional<QRect> code_bar(const QImage& picture) {
  std::vector<QRgb> fills;
  for (bool light : {false, true}) {
    const auto c = veknative::ui::palette_for(light).hover;
    fills.push_back(qRgb(int(c.r * 255 + 0.5f), int(c.g * 255 + 0.5f), int(c.b * 255 + 0.5f)));
  }
  std::optional<QRect> best;
  int band_top = -1, band_left = 0, band_right = 0;
  for (int y = 0; y <= picture.height(); ++y) {
    int run_left = -1, left = 0, right = -1;
    if (y < picture.height()) {
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb p = picture.pixel(x, y) | 0xff000000;
        const bool fill = std::find(fills.begin(), fills.end(), p) != fills.end();
        if (fill && run_left < 0) run_left = x;
        if ((!fill || x + 1 == picture.width()) && run_left >= 0) {
          const int end = fill ? x : x - 1;
          if (end - run_left + 1 >= 200 && end - run_left > right - left) left = run_left, right = end;
          run_left = -1;
        }
      }
    }
    if (right >= 0 && band_top < 0) band_top = y, band_left = left, band_right = right;
    if (right >= 0) band_left = std::min(band_left, left), band_right = std::max(band_right, right);
    if (right < 0 && band_top >= 0) {
      const QRect band(QPoint(band_left, band_top), QPoint(band_right, y - 1));
      if (band.height() >= 20 && (!best || band.width() > best->width())) best = band;
      band_top = -1;
    }
  }
  return best;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks code_block <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  veknative::e2e::SessionWalk walk("code-block");
  if (const std::string problem = walk.serve(fake_program, script().dump()); !problem.empty()) return fail(problem);
  if (const std::string problem = walk.launch("s-main"); !problem.empty()) return fail(problem);
  const auto& shown = walk.shown;

  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("code_block", shots);
  const auto opened = veknative::e2e::rested_picture(shown->window, std::nullopt, kStepLimit);
  if (!opened) return taken.fail("the window never drew the session and rested");
  taken.keep("opened", *opened);
  const auto bar = code_bar(*opened);
  if (!bar) return taken.fail("no code block's bar in the window (code-block-opened.png)");
  // The bar's buttons, 26 px square, stand 10 px from its right end, 6 px apart: copy the last.
  const int y = bar->center().y();
  const int copy_x = bar->right() - 10 - 13, reader_x = copy_x - 26 - 6;
  // A click as the X server delivers it: hovered first, pressed, released, the pointer away after.
  auto click = [&](int x) {
    const std::string at = "mousemove --window " + shown->id + " " + std::to_string(x) + " " + std::to_string(y);
    return std::system(("xdotool " + at + " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1 sleep 0.2").c_str()) == 0 &&
           veknative::e2e::pointer_to_the_corner();
  };

  // ---- the copy button: the code on the system clipboard ----
  QGuiApplication::clipboard()->setText(QStringLiteral("before the click"));
  if (!click(copy_x)) return taken.fail("xdotool could not click the code block's copy button");
  std::string copied;
  const bool got = veknative::e2e::wait_for(
      [&] {
        qapp.processEvents();
        copied = QGuiApplication::clipboard()->text().toStdString();
        while (copied.ends_with('\n')) copied.pop_back();  // the fence's last line feed or not
        return copied == kCode;
      },
      10s);
  if (!got) {
    taken.keep("after-copy", veknative::e2e::picture_of(shown->window));
    return taken.fail("a click on the code block's copy button at " + std::to_string(copy_x) + "," + std::to_string(y) +
                      " left \"" + copied + "\" on the clipboard, not the block's code (code-block-after-copy.png)");
  }
  const auto copied_picture = veknative::e2e::rested_picture(shown->window, std::nullopt, kStepLimit);
  if (!copied_picture) return taken.fail("the window did not rest after the copy");

  // ---- the full-screen button: the reader over the window, and Escape puts it away ----
  if (!click(reader_x)) return taken.fail("xdotool could not click the code block's full-screen button");
  const auto reader = veknative::e2e::rested_picture(shown->window, copied_picture, kStepLimit);
  if (!reader) {
    taken.keep("after-reader-click", veknative::e2e::picture_of(shown->window));
    return taken.fail("a click on the code block's full-screen button at " + std::to_string(reader_x) + "," + std::to_string(y) +
                      " changed nothing in the window (code-block-after-reader-click.png)");
  }
  taken.keep("reader", *reader);
  long changed = 0;
  (void)veknative::e2e::changed_area(*copied_picture, *reader, reader->rect(), &changed);
  if (changed < long(reader->width()) * reader->height() / 3)
    return taken.fail("the full-screen button changed only " + std::to_string(changed) +
                      " pixels: no reader stands over the window (code-block-reader.png)");
  if (!veknative::e2e::press_keys(*shown, "Escape")) return taken.fail("xdotool could not press Escape");
  const auto closed = veknative::e2e::rested_picture(shown->window, reader, kStepLimit);
  if (!closed) return taken.fail("Escape did not put the code reader away");
  long left_over = 0;
  (void)veknative::e2e::changed_area(*copied_picture, *closed, closed->rect(), &left_over);
  if (left_over > long(closed->width()) * closed->height() / 20)
    return taken.fail("after Escape the window does not show the transcript again: " + taken.differs("closed", *copied_picture, *closed));

  std::cout << "code_block e2e: started as a launcher does, the code block's copy button put its code on the "
               "clipboard and its full-screen button opened the reader over the window, which Escape closed\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("code_block", run);

}  // namespace code_block_walk
