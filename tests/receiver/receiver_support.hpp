// Shared pieces of the receiver tests: a cast folder of the test's own under a pinned clock, page
// pictures drawn by Qt, decks and sessions written through the stores, and the messages a window
// would send.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "cast/cast_test_support.hpp"
#include "cast/deck_build.hpp"
#include "cast/display.hpp"
#include "cast/session_store.hpp"
#include "line_print.hpp"
#include "offscreen_gui.hpp"
#include "png_bytes.hpp"
#include "receiver/state.hpp"

namespace receivertest {

namespace fs = std::filesystem;
namespace cast = veknative::cast;
namespace rc = veknative::receiver;
namespace tk = veknative::toolkit;

inline const std::string kDisplay = "desk/main";

inline void gui() { vektest::offscreen_gui("receiver_tests"); }

// A PNG of `w` x `h` filled with one colour and its page number written large.
inline std::string page_png(int w, int h, QColor fill, int number) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  QPainter p(&img);
  p.setPen(Qt::white);
  QFont f;
  f.setPixelSize(h / 3);
  p.setFont(f);
  p.drawText(img.rect(), Qt::AlignCenter, QString::number(number));
  p.end();
  return vektest::png_bytes(img);
}

inline std::vector<cast::PageImage> pages(int count, int w = 1600, int h = 900) {
  std::vector<cast::PageImage> out;
  const QColor colours[] = {QColor(40, 90, 160), QColor(160, 60, 40), QColor(50, 130, 70), QColor(120, 80, 150)};
  for (int i = 0; i < count; ++i) {
    cast::PageImage p;
    p.title = "page";
    p.ext = "png";
    p.bytes = page_png(w, h, colours[i % 4], i + 1);
    p.width = static_cast<std::uint32_t>(w);
    p.height = static_cast<std::uint32_t>(h);
    out.push_back(std::move(p));
  }
  return out;
}

struct CastFolder {
  vektest::CastRoot root;
  vektest::PinnedClock clock{2'000'000};
  fs::path dir = root.cast();
  cast::SessionStore store = cast::session_store_in(dir);
  fs::path displays = dir / "displays.json";

  // A deck of `count` pages and a preparing session of it for `display`, routed through the
  // display's currentSession when `route` is set, sent by `sender`.
  std::string cast_deck(int count, const std::string& display, bool route = true, std::string title = "季度回顾",
                        std::string sender = "小王的手机") {
    auto made = cast::deck_from_images(dir, pages(count), title);
    EXPECT_TRUE(made.ok());
    const std::string id = made->first;
    auto s = cast::new_cast_session(id, cast::SessionPeer{"phone-1", std::move(sender)}, {display},
                                    cast::SessionDeck{id, title, cast::DeckKind::ImageSet, static_cast<std::uint32_t>(count)});
    EXPECT_TRUE(cast::insert_session(store, s, {display}).ok());
    if (route) {
      EXPECT_TRUE(cast::set_display_session(displays, display, id).ok());
    }
    return id;
  }
  void register_display(const std::string& id) {
    auto slash = id.find('/');
    EXPECT_TRUE(cast::register_display(displays, cast::new_display_info(id.substr(0, slash), id.substr(slash + 1), "屏幕",
                                                                      cast::DisplayKind::PcWindow))
                    .ok());
  }
  cast::CastSession session(const std::string& id) { return cast::get_session(store, id).value().value(); }
  std::optional<cast::DisplayInfo> display(const std::string& id) { return cast::find_display(displays, id).value(); }
};

inline tk::Event press(tk::NamedKey k, std::uint32_t mods = 0) {
  return tk::ev::KeyPressed{tk::Key{k, {}}, mods, {}};
}
inline tk::Event press(std::string c, std::uint32_t mods = 0) {
  return tk::ev::KeyPressed{tk::Key{tk::NamedKey::None, c}, mods, c};
}
inline tk::Task key(rc::ReceiverState& s, tk::Event e) { return rc::receiver_update(s, rc::msg::Key{std::move(e)}); }
inline void input(rc::ReceiverState& s, tk::Event e) { rc::receiver_update(s, rc::msg::Input{std::move(e)}); }
inline void tick(rc::ReceiverState& s) { rc::receiver_update(s, rc::msg::Tick{}); }

}  // namespace receivertest
