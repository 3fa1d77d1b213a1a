// The cast centre page's own view: the times left and the lock-screen notice in both languages,
// the controls that follow the cast service, and the devices waiting to sign in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/cast/messages.hpp"
#include "app/cast/view_canvas.hpp"
#include "app/cast/view_centre.hpp"
#include "cast/fake_cast.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app::cast_feature {
namespace {

TEST(CastCentreView, NoticesTimesAndControlsFollowTheService) {
  const std::uint64_t now = 1'800'000'000;
  // The cast service's own words are Chinese in both interface languages.
  struct Time {
    std::uint64_t expires;
    const char* shown;
  };
  for (const Time& t : {Time{now + 45, "剩 45 秒"}, Time{now + 59, "剩 59 秒"}, Time{now + 60, "剩 1 分钟"},
                        Time{now + 61, "剩 2 分钟"}, Time{now, "已过期"}, Time{now - 5, "已过期"}})
    EXPECT_EQ(remaining_time_text(t.expires, now), t.shown) << t.expires - now;
  struct Notice {
    std::uint64_t pending, until;
    std::optional<std::string> shown;
    bool button;
  };
  for (const Notice& n : {Notice{0, 0, std::nullopt, false}, Notice{0, now, std::nullopt, false},
                          Notice{3, 0, "有 3 次投屏被锁屏挡住", true}, Notice{3, now + 61, "锁屏拦截已放行，剩 2 分钟", false},
                          Notice{0, now + 60, "锁屏拦截已放行，剩 1 分钟", false}}) {
    bool button = !n.button;
    EXPECT_EQ(lock_notice_text(n.pending, n.until, now, button), n.shown) << n.pending << " " << n.until - now;
    EXPECT_EQ(button, n.button);
  }

  testing::gui();
  CastCentreData data;
  data.locked_refusals = 2;
  data.displays = {testing::display("pc/1", "Living room", DisplayKind::TvMain, true),
                   testing::display("pc/2", "Desk", DisplayKind::PcWindow, false)};
  data.grants = {{"g1", "pc/1", "4821", "", now + 300, 1}, {"g2", "pc/1", "9999", "", now + 600, 1}};
  CastSessionRow session;
  session.id = "c1";
  session.targets = {"pc/1"};
  session.deck.title = "Slides";
  session.deck.pages = 12;
  session.page = 3;
  session.controller = "phone";
  data.sessions = {session};
  const auto messages = [&](const CastCentreData& d) {
    testing::ViewProbe probe(view_cast_centre(d, nullptr, ui::palette_for(false), ui::UiLanguage::English, now), {880, 420});
    std::set<std::string> seen;
    for (float y = 0; y < 420; y += 4)
      for (float x = 4; x < 880; x += 10)
        for (const auto& m : probe.press(x, y)) {
          std::string name = std::to_string(m.number());
          if (m.kind() == kind::CastGrantRevoke) name += " " + m.get<kind::CastGrantRevoke>();
          if (m.kind() == kind::CastGrantOpen) name += " " + m.get<kind::CastGrantOpen>();
          if (m.kind() == kind::CastSessionEnd) name += " " + m.get<kind::CastSessionEnd>();
          if (m.kind() == kind::CastServiceModeSet) name += " " + std::to_string(m.get<kind::CastServiceModeSet>());
          seen.insert(name);
        }
    return seen;
  };
  // Without a cast service nothing on the card can be pressed.
  EXPECT_TRUE(messages(data).empty());
  data.service_available = true;
  EXPECT_EQ(messages(data), (std::set<std::string>{"457", "459 0", "459 1", "459 2", "459 3", "462", "458 c1", "460 g1",
                                                   "461 pc/2"}));
  // The card's own lines in the window's language.
  const auto lines = [&](ui::UiLanguage language) {
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(view_cast_centre(data, nullptr, ui::palette_for(false), language, now), {880, 420}, 1,
                             ui::app_theme(0));
    std::set<std::string> out;
    for (const auto& l : drawn.lines()) out.insert(l.text);
    return out;
  };
  const std::set<std::string> english = lines(ui::kEnglish), chinese = lines(ui::kChinese);
  for (const char* text : {"有 2 次投屏被锁屏挡住", "允许 15 分钟", "由 phone 控制", "可用", "离线", "4821 · 剩 5 分钟 · Revoke"})
    EXPECT_TRUE(english.count(text)) << text;
  // The section titles are written alike.
  for (const char* text : {"Sessions", "Device sign-ins", "Displays"}) EXPECT_TRUE(english.count(text)) << text;
  EXPECT_FALSE(english.count("sessions"));
  for (const char* text : {"有 2 次投屏被锁屏挡住", "允许 15 分钟", "由 phone 控制", "可用", "离线"})
    EXPECT_TRUE(chinese.count(text)) << text;
  data.displays[1].busy = data.displays[1].online = true;
  EXPECT_TRUE(lines(ui::kEnglish).count("投屏中"));
  // A grant whose code is locked by wrong guesses says so in place of its time left.
  data.grants[0].code_locked = true;
  EXPECT_TRUE(lines(ui::kEnglish).count("4821 · Code locked: too many wrong guesses · Revoke"));
  EXPECT_TRUE(lines(ui::kChinese).count("4821 · 邀请码已锁定：猜错次数过多 · 关闭授权"));
}

// The card's buttons, "Refresh" (the secondary button) and a row's "Grant 15 min" (the compact
// one), stand on the control fill, not on the card's own white, with muted labels.
TEST(CastCentreView, TheCardsButtonsStandOnTheControlFill) {
  testing::gui();
  const std::uint64_t now = 1'800'000'000;
  CastCentreData data;
  data.service_available = true;
  data.displays = {testing::display("pc/2", "Desk", DisplayKind::PcWindow, true)};
  const auto& p = ui::palette_for(true);
  toolkit::DrawnTextCollector drawn;
  const QImage image = toolkit::render_to_image(view_cast_centre(data, nullptr, p, ui::kEnglish, now), {880, 420}, 1,
                                                ui::app_theme(1));
  int found = 0;
  for (const auto& l : drawn.lines()) {
    if (l.text != "Refresh" && l.text != "Grant 15 min") continue;
    ++found;
    SCOPED_TRACE(l.text);
    const QColor fill = image.pixelColor(int(l.bounds.x - 5), int(l.bounds.y + l.bounds.height / 2));
    EXPECT_EQ(fill.rgb(), QColor::fromRgbF(p.sunken.r, p.sunken.g, p.sunken.b).rgb()) << fill.name().toStdString();
    EXPECT_NEAR(l.size, l.text == "Refresh" ? 11.5f : 11.f, 0.01f);
  }
  EXPECT_EQ(found, 2);
}

// A device waiting to sign in shows its name, platform and code, with Approve and Refuse for its
// code, in the window's language; none waiting says so.
TEST(CastCentreView, APendingSignInShowsWithApproveAndRefuse) {
  const std::uint64_t now = 1'800'000'000;
  testing::gui();
  CastCentreData data;
  data.service_available = true;
  data.sign_ins = {{"Living room TV", "tv", "482913", now + 90}};
  testing::ViewProbe probe(view_cast_centre(data, nullptr, ui::palette_for(false), ui::UiLanguage::English, now), {880, 600});
  std::set<std::string> seen;
  for (float y = 0; y < 600; y += 4)
    for (float x = 4; x < 880; x += 10)
      for (const auto& m : probe.press(x, y)) {
        if (m.kind() == kind::CastSignInApprove) seen.insert("approve " + m.get<kind::CastSignInApprove>());
        if (m.kind() == kind::CastSignInRefuse) seen.insert("refuse " + m.get<kind::CastSignInRefuse>());
      }
  EXPECT_EQ(seen, (std::set<std::string>{"approve 482913", "refuse 482913"}));
  const auto lines = [&](const CastCentreData& d, ui::UiLanguage language) {
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(view_cast_centre(d, nullptr, ui::palette_for(false), language, now), {880, 600}, 1,
                             ui::app_theme(0));
    std::set<std::string> out;
    for (const auto& l : drawn.lines()) out.insert(l.text);
    return out;
  };
  const auto english = lines(data, ui::UiLanguage::English), chinese = lines(data, ui::UiLanguage::Chinese);
  for (const char* text : {"Device sign-ins", "Living room TV", "tv", "Code 482913", "剩 2 分钟", "Approve", "Refuse"})
    EXPECT_TRUE(english.count(text)) << text;
  for (const char* text : {"设备登录", "验证码 482913", "批准", "拒绝"}) EXPECT_TRUE(chinese.count(text)) << text;
  data.sign_ins.clear();
  EXPECT_TRUE(lines(data, ui::UiLanguage::English).count("No device is waiting to sign in"));
}

// The remote's page canvas: the page fitted, then zoomed within 0.25 to 8 and panned; a stroke's
// colour is "#rrggbb" or the pen's red; a stroke of one point draws nothing.
TEST(CastSlideCanvasDraw, PageGeometryColoursAndLoneStrokePoints) {
  testing::gui();
  CastRemoteView remote;
  remote.image_size = {1000, 500};
  const auto rect = [&](float zoom) {
    remote.zoom = zoom;
    return CastSlideCanvas(remote).page_rect({500, 380});
  };
  const toolkit::Rect fitted = rect(1);
  EXPECT_FLOAT_EQ(fitted.x, 0);
  EXPECT_FLOAT_EQ(fitted.y, 65);
  EXPECT_FLOAT_EQ(fitted.width, 500);
  EXPECT_FLOAT_EQ(fitted.height, 250);
  EXPECT_FLOAT_EQ(rect(20).width, 4000);  // drawn as 8
  EXPECT_FLOAT_EQ(rect(0).width, 125);    // drawn as 0.25
  EXPECT_FLOAT_EQ(rect(0.5f).width, 250);

  const QColor red(0xff, 0x3b, 0x30), green(0, 0xff, 0);
  for (const auto& [text, colour] : std::vector<std::pair<std::string, QColor>>{
           {"#00ff00", green}, {"#00FF00", green}, {"#0f0", red}, {"00ff00", red}, {"#00gg00", red},
           {"#00ff0080", red}, {"", red}, {"#00ff0\xc3", red}}) {
    EXPECT_EQ(annotation_stroke_colour(text), colour) << text;
  }

  // A green stroke of one point across the middle of the page, and one of two points lower down.
  remote.zoom = 1;
  remote.image_size = {500, 380};
  cast::Stroke lone;
  lone.color = "#00ff00";
  lone.width = 0.02;
  lone.points = {{0.5, 0.25}};
  cast::Stroke line = lone;
  line.points = {{0.1, 0.75}, {0.9, 0.75}};
  remote.strokes = {lone, line};
  const QImage picture = toolkit::render_to_image(toolkit::canvas(std::make_shared<CastSlideCanvas>(remote))
                                                      .width(toolkit::Length::fixed(500))
                                                      .height(toolkit::Length::fixed(380)),
                                                  {500, 380});
  ASSERT_FALSE(picture.isNull());
  const auto greenish = [&](int x, int y) {
    const QColor c = picture.pixelColor(x * picture.width() / 500, y * picture.height() / 380);
    return c.green() > 200 && c.red() < 60;
  };
  EXPECT_TRUE(greenish(250, 285));
  EXPECT_FALSE(greenish(250, 95));
}

}  // namespace
}  // namespace veknative::app::cast_feature
