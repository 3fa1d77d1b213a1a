// The sharing panel answered by keyboard, seen from outside the program: the real program is
// started as a desktop launcher does (`veknative --url … --session s-notes`, nothing in its
// environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders, its guest server on loopback as
// the collaboration settings file says) on a session of a project in a real git repository. A
// right click on the session's row in the sidebar opens its menu, whose "Collaboration" row opens
// the sharing panel; Tab moves the focus ring among the panel's buttons, Escape closes it, and once
// it is opened again Enter takes its gold "Start sharing": the Host is asked for the room's
// session and the panel shows the QR code of the room's link on loopback, read back from the
// window's picture by zbarimg. In English and in Chinese; the keys and clicks come through the X
// server (xdotool).
//
//   e2e_walks share_popover_keys <fake_host program> <screenshot folder>
#include <sys/socket.h>

#include <algorithm>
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

#include "app/collab/parts.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/sharing.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "test_paths.hpp"
#include "ui/palette.hpp"

namespace share_popover_keys_walk {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace e2e = veknative::e2e;

constexpr auto kStepLimit = 14s;

int fail(const std::string& what) { return e2e::fail("share_popover_keys", what); }

// The selected session's row in the sidebar of `picture`: the band, at least 16 rows tall, whose
// rows hold a run of 100 px or more of one colour other than the sidebar's own (its left edge's),
// within the sidebar's first 300 px (the gold "New session" button above it is a gradient and
// holds no such run). None when there is no such band.
std::optional<QRect> selected_row(const QImage& picture) {
  const int width = std::min(300, picture.width());
  int band_top = -1;
  for (int y = 0; y <= picture.height(); ++y) {
    bool run = false;
    if (y < picture.height()) {
      const QRgb ground = picture.pixel(2, y);
      int length = 0;
      for (int x = 1; x < width && !run; ++x) {
        const QRgb c = picture.pixel(x, y);
        length = c != ground && c == picture.pixel(x - 1, y) ? length + 1 : 0;
        run = length >= 100;
      }
    }
    if (run && band_top < 0) band_top = y;
    if (!run && band_top >= 0) {
      if (y - band_top >= 16) return QRect(0, band_top, width, y - band_top);
      band_top = -1;
    }
  }
  return std::nullopt;
}

// The centre of the teal icon within `area` of `picture` (the "Collaboration" row's, the only teal
// one of the session's menu): the bounding box of the pixels near either palette's teal. None
// when no pixel is.
std::optional<QPoint> teal_icon(const QImage& picture, const QRect& area) {
  int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
  for (bool light : {false, true}) {
    const auto c = veknative::ui::palette_for(light).teal;
    const int r = int(c.r * 255 + 0.5f), g = int(c.g * 255 + 0.5f), b = int(c.b * 255 + 0.5f);
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb p = picture.pixel(x, y);
        if (std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b) < 40)
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
      }
  }
  if (right < 0) return std::nullopt;
  return QRect(QPoint(left, top), QPoint(right, bottom)).center();
}

// A click of `button` at `x`,`y` of the window as the X server delivers it: hovered first, pressed,
// released, the pointer away after.
bool click(const e2e::ShownWindow& w, int x, int y, int button) {
  const std::string b = std::to_string(button);
  const std::string at = "mousemove --window " + w.id + " " + std::to_string(x) + " " + std::to_string(y);
  return std::system(("xdotool " + at + " sleep 0.3 mousedown " + b + " sleep 0.15 mouseup " + b + " sleep 0.2").c_str()) == 0 &&
         e2e::pointer_to_the_corner();
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks share_popover_keys <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  QGuiApplication qapp(argc, argv);
  e2e::WalkPictures taken("share_popover_keys", shots);
  for (const auto& language : {std::pair<std::string, std::string>{"C.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}}) {
    // Names, not a structured binding: the walk's lambdas take them, and clang 14 lets no lambda
    // take a binding.
    const std::string &lang = language.first, &name = language.second;
    const fs::path root = e2e::walk_root("share-popover-keys-" + name);
    const fs::path repo = root / "notes";
    if (!e2e::make_notes_repository(repo)) return fail("could not make the project's repository");
    const e2e::LauncherHome home{root / "launcher"};
    home.create();
    const std::uint16_t guest_port = vektest::free_loopback_port(SOCK_STREAM);
    if (!guest_port) return fail("no free loopback port for the guest server");
    e2e::serve_guests_on_loopback(home, guest_port);
    // The room's session, when the room starts one afresh.
    auto script = e2e::notes_workspace_script(repo.string());
    script["rpc"]["session/create"] = {{"value", {{"sessionId", "room-notes"}}}};
    std::ofstream(root / "script.json") << script.dump();

    e2e::FakeHostProcess host;
    const fs::path log = root / "requests.jsonl";
    if (!e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log, host)) return fail("the fake Host did not start");
    e2e::LaunchedWindow program;
    std::optional<e2e::ShownWindow> shown;
    if (const std::string problem = e2e::launch_on_session(program, shown, home, host.url, log, "s-notes", root / "window.log", lang);
        !problem.empty())
      return fail(name + ": " + problem);
    auto rested = [&](const std::string& step, const std::optional<QImage>& before) {
      auto picture = e2e::rested_picture(shown->window, before, kStepLimit);
      taken.keep(name + "-" + step, picture ? *picture : e2e::picture_of(shown->window));
      return picture;
    };
    const auto opened = rested("opened", std::nullopt);
    if (!opened) return taken.fail(name + ": the window never drew the session and rested");
    // The session's menu by a right click on its row, then its "Collaboration" row: the picture of
    // the sharing panel and the area that changed from `from` to it, else what was not seen.
    struct Panel {
      QImage picture;
      QRect box;
    };
    auto open_panel = [&](const QImage& from, const std::string& step, Panel& out) -> std::string {
      const auto row = selected_row(from);
      if (!row) return "no selected session's row in the sidebar";
      if (!click(*shown, row->center().x(), row->center().y(), 3)) return "xdotool could not right-click the session's row";
      const auto menu = rested(step + "-menu", from);
      if (!menu) return "a right click on the session's row opened no menu";
      const auto icon = teal_icon(*menu, e2e::changed_area(from, *menu, menu->rect()));
      if (!icon) return "the session's menu shows no teal \"Collaboration\" row (share-popover-keys-" + name + "-" + step + "-menu.png)";
      if (!click(*shown, icon->x() + 40, icon->y(), 1)) return "xdotool could not click the menu's \"Collaboration\" row";
      const auto panel = rested(step, *menu);
      if (!panel) return "a click on the menu's \"Collaboration\" row opened nothing";
      out = {*panel, e2e::changed_area(from, *panel, panel->rect())};
      return {};
    };

    // ---- Tab moves the focus ring among the panel's buttons, Escape closes it ----
    Panel first;
    if (const std::string problem = open_panel(*opened, "panel", first); !problem.empty()) return taken.fail(name + ": " + problem);
    const QImage& shown_panel = first.picture;
    const QRect& box = first.box;
    if (!e2e::press_keys(*shown, "Tab")) return taken.fail("xdotool could not press Tab");
    const auto ringed = rested("panel-tab", shown_panel);
    if (!ringed) return taken.fail(name + ": Tab showed no focus ring in the sharing panel (share-popover-keys-" + name + "-panel-tab.png)");
    const QRect ring = e2e::changed_area(shown_panel, *ringed, ringed->rect());
    if (!box.contains(ring))
      return taken.fail(name + ": Tab changed the window outside the sharing panel: " + taken.differs("panel-tab", shown_panel, *ringed));
    if (!e2e::press_keys(*shown, "Escape")) return taken.fail("xdotool could not press Escape");
    const auto closed = rested("closed", *ringed);
    if (!closed) return taken.fail(name + ": Escape changed nothing: the sharing panel stayed open");
    long left_over = 0;
    (void)e2e::changed_area(*opened, *closed, box, &left_over);
    if (left_over > long(box.width()) * box.height() / 50)
      return taken.fail(name + ": after Escape the sharing panel's place still differs from the window before it: " +
                        taken.differs("closed", *opened, *closed));
    if (e2e::has_request(log, "/api/session/create")) return taken.fail(name + ": the Host was asked for the room's session before Enter");

    // ---- opened again, Enter takes the gold "Start sharing" ----
    Panel again;
    if (const std::string problem = open_panel(*closed, "again", again); !problem.empty())
      return taken.fail(name + ", opening it again: " + problem);
    if (!e2e::press_keys(*shown, "Return")) return taken.fail("xdotool could not press Enter");
    if (!e2e::wait_for([&] { return e2e::has_request(log, "/api/session/create"); }, 15s)) {
      taken.keep(name + "-enter", e2e::picture_of(shown->window));
      return taken.fail(name + ": Enter on the sharing panel did not start sharing: the Host was not asked for the room's session; it saw: " +
                        e2e::read_text_or_empty(log).substr(0, 3000));
    }
    const fs::path live = root / "live.png";
    std::string link;
    const bool shows_link = e2e::wait_for(
        [&] {
          const auto now = e2e::rested_picture(shown->window, again.picture, kStepLimit);
          if (!now || !now->save(QString::fromStdString(live.string()))) return false;
          taken.keep(name + "-live", *now);
          link = e2e::output_of("zbarimg", {"--raw", "-q", live.string()});
          return link.starts_with("http://127.0.0.1:" + std::to_string(guest_port) + "/");
        },
        30s);
    if (!shows_link)
      return taken.fail(name + ": after Enter the panel shows no QR code of the room's link on loopback (share-popover-keys-" + name +
                        "-live.png); it read \"" + link + "\"");
  }
  std::cout << "share_popover_keys e2e: started as a launcher does, in English and Chinese, the session's menu opened the sharing "
               "panel, Tab moved its focus ring, Escape closed it, and Enter on it opened again started sharing: the Host was asked for "
               "the room's session and the panel showed the room's QR code\n";
  return 0;
}

const e2e::WalkEntry registered("share_popover_keys", run);

}  // namespace share_popover_keys_walk
