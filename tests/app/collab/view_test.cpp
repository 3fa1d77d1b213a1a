// The sharing panel's faces, the collaboration settings page and the hub's Rooms tab drawn
// offscreen: what their controls send, and pictures of each in both languages and appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/kit/hub_parts.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/apps/messages.hpp"
#include "app/collab/handlers.hpp"
#include "app/collab/views.hpp"
#include "app/core/services.hpp"
#include "app/guest_room/messages.hpp"
#include "app/window/messages.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "base/process.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using Kind = CollabPanelMsg::Kind;
namespace tk = toolkit;

class ShownRooms : public CollabRooms {
 public:
  std::map<std::string, CollabRoomInfo> rooms;
  CollabSettingsInfo config;
  std::vector<CollabDeliveryInfo> log;
  std::optional<CollabRoomInfo> room_for_workspace(std::string_view ws) const override {
    auto it = rooms.find(std::string(ws));
    if (it == rooms.end()) return std::nullopt;
    return it->second;
  }
  CollabSettingsInfo settings() const override { return config; }
  std::vector<CollabDeliveryInfo> deliveries(std::size_t limit) const override {
    return {log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(limit, log.size()))};
  }
};

Message panel(Kind k, std::string text = {}, std::uint8_t a = 0, std::uint8_t b = 0) {
  return msg::CollabPanel(CollabPanelMsg::of(k, std::move(text), a, b));
}

// Every message the element sends when pressed anywhere on a grid of points.
std::vector<Message> everything_pressable(tk::Element element, tk::Size size) {
  testing::ViewProbe probe(std::move(element), size);
  std::vector<Message> seen;
  for (float x = 4; x < size.width; x += 9)
    for (auto& m : probe.scan(x, 2, size.height, 5))
      if (std::find(seen.begin(), seen.end(), m) == seen.end()) seen.push_back(m);
  return seen;
}
bool has(const std::vector<Message>& all, const Message& m) { return std::find(all.begin(), all.end(), m) != all.end(); }

CollabRoomInfo sharing_room() {
  CollabRoomInfo r;
  r.workspace_id = "w1";
  r.space_id = "sp1";
  r.title = "Checkout service";
  r.state = CollabRoomInfo::State::Live;
  r.write = true;
  r.room_session_id = "room-1";
  r.branch = "vek/collab/sp1";
  r.merge_target = "main";
  r.merge_changed_files = 4;
  r.link = "http://192.168.1.5:17882/c/sp1/?t=tok";
  r.passcode = "K7Q2M9XA";
  r.lan_address = "192.168.1.5";
  r.port = 17882;
  for (int i = 1; i <= 5; ++i) r.guests.push_back({"g" + std::to_string(i), "Guest " + std::to_string(i), "Firefox", i % 2 == 0});
  return r;
}

CollabPanelSlice sharing_panel(const CollabRoomInfo& room) {
  CollabPanelSlice s;
  SharePanelState& p = s.panel.emplace();
  p.workspace_id = room.workspace_id;
  p.title = "A project title of more than twenty-two characters";
  p.space_id = room.space_id;
  p.invite_link = room.link;
  p.passcode = room.passcode;
  p.lan_address = room.lan_address;
  p.lan_port = room.port;
  p.write = room.write;
  p.phase = SharePanelPhase::Sharing;
  p.qr = collab_feature::invite_qr(*room.link);
  return s;
}

TEST(CollabViews, TheSharingFaceOffersTheRoomsActionsForTheFirstThreeGuests) {
  ShownRooms port;
  port.rooms["w1"] = sharing_room();
  const auto collab = sharing_panel(port.rooms["w1"]);
  const ui::Palette& p = ui::palette_for(true);
  auto all = everything_pressable(collab_feature::view_share_project(collab, port, p, ui::UiLanguage::English), {400, 560});
  for (const char* g : {"g1", "g3"}) EXPECT_TRUE(has(all, panel(Kind::SetGuestRole, g, 1))) << g;
  EXPECT_TRUE(has(all, panel(Kind::SetGuestRole, "g2", 0)));  // an editor is made viewer
  EXPECT_TRUE(has(all, panel(Kind::KickGuest, "g3")));
  EXPECT_FALSE(has(all, panel(Kind::KickGuest, "g4")));
  for (const Message& m : {panel(Kind::Close), panel(Kind::CopyInvite), Message(msg::LinkOpenInBrowser(*collab.panel->invite_link)),
                           panel(Kind::Merge), panel(Kind::DiscardBranch), panel(Kind::MakeReadOnly), panel(Kind::StopSharing)})
    EXPECT_TRUE(has(all, m)) << m.name();
  EXPECT_FALSE(has(all, panel(Kind::ExportAudit)));  // the audit trail is off

  // A merged branch offers neither merge nor discard; with the audit on the export shows.
  port.rooms["w1"].merge_state = "merged";
  port.config.audit_enabled = true;
  all = everything_pressable(collab_feature::view_share_project(collab, port, p, ui::UiLanguage::English), {400, 560});
  EXPECT_FALSE(has(all, panel(Kind::Merge)));
  EXPECT_TRUE(has(all, panel(Kind::ExportAudit)));

  // In Chinese the live room reads "协作中" and the passcode's label "口令".
  {
    toolkit::DrawnTextCollector drawn;
    (void)tk::render_to_image(collab_feature::view_share_project(collab, port, p, ui::UiLanguage::Chinese), {400, 560}, 1,
                              ui::app_theme(1));
    std::vector<std::string> texts;
    for (const auto& l : drawn.lines()) texts.push_back(l.text);
    for (const char* word : {"协作中", "口令"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), word), texts.end()) << word;
  }

  // No panel: nothing drawn.
  EXPECT_EQ(tk::measure(collab_feature::view_share_project({}, port, p, ui::UiLanguage::English), tk::Limits{{0, 0}, {500, 500}}).height, 0);
}

// Stop sharing shares the action row's free width equally with the row's gap: without the switch
// and export chips it fills the card's right half (the card's content is 376 px, 6 px apart).
TEST(CollabViews, StopSharingFillsItsShareOfTheActionRow) {
  ShownRooms port;
  CollabRoomInfo room = sharing_room();
  room.write = false;
  port.rooms["w1"] = room;
  auto collab = sharing_panel(room);
  const ui::Palette& p = ui::palette_for(true);
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    testing::ViewProbe probe(collab_feature::view_share_project(collab, port, p, language), {400, 560});
    const auto at = [&](float x) { return has(probe.scan(x, 2, 560, 2), panel(Kind::StopSharing)); };
    EXPECT_TRUE(at(206)) << "the button's left end";
    EXPECT_TRUE(at(385)) << "the button's right end";
    EXPECT_FALSE(at(199)) << "the row's gap";
  }
}

// Every sharing face says how guests on the LAN join, with LAN and with remote access alike (the
// guest server takes guests on the LAN either way): the address with the port, or that none was
// found.
TEST(CollabViews, TheSharingFaceSaysWhereGuestsOnTheLanJoin) {
  testing::offscreen_gui();
  ShownRooms port;
  port.rooms["w1"] = sharing_room();
  const ui::Palette& p = ui::palette_for(false);
  const struct {
    bool remote;
    std::optional<std::string> address;
    ui::UiLanguage language;
    const char* shown;
  } cases[] = {
      {false, "192.168.1.5", ui::UiLanguage::English, "LAN address 192.168.1.5 · 17882"},
      {true, "192.168.1.5", ui::UiLanguage::Chinese, "局域网地址 192.168.1.5 · 17882"},
      {false, std::nullopt, ui::UiLanguage::English, "No usable LAN address was found (Docker/VPN adapters are ignored)"},
      {true, std::nullopt, ui::UiLanguage::Chinese, "未找到可用的局域网地址（已忽略 Docker/VPN 虚拟网卡）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto collab = sharing_panel(port.rooms["w1"]);
    collab.panel->remote = c.remote;
    collab.panel->lan_address = c.address;
    toolkit::DrawnTextCollector drawn;
    (void)tk::render_to_image(collab_feature::view_share_project(collab, port, p, c.language), {400, 560}, 1, ui::app_theme(0));
    std::string texts;
    for (const auto& l : drawn.lines()) texts += l.text;
    EXPECT_NE(texts.find(c.shown), std::string::npos) << texts;
  }
}

TEST(CollabViews, TheFormOffersIsolationOnlyForReadWrite) {
  ShownRooms port;
  CollabPanelSlice collab;
  SharePanelState& s = collab.panel.emplace();
  s.workspace_id = "w1";
  s.title = "App";
  const ui::Palette& p = ui::palette_for(false);
  auto all = everything_pressable(collab_feature::view_share_project(collab, port, p, ui::UiLanguage::Chinese), {400, 560});
  EXPECT_TRUE(has(all, panel(Kind::SetTier, {}, 1)));
  EXPECT_TRUE(has(all, panel(Kind::SetDemandCheck, {}, 2)));
  EXPECT_TRUE(has(all, panel(Kind::StartSharing)));
  EXPECT_FALSE(has(all, panel(Kind::SetIsolation, {}, 1)));
  s.write = s.isolate = true;
  collab.worktree_plugin_enabled = false;
  all = everything_pressable(collab_feature::view_share_project(collab, port, p, ui::UiLanguage::Chinese), {400, 640});
  EXPECT_TRUE(has(all, panel(Kind::SetIsolation, {}, 0)));
  EXPECT_TRUE(has(all, Message(msg::AppsOpenPlugins())));
}

TEST(CollabViews, SettingsPageSwitchesSendTheirNegationAndDeliveriesAge) {
  // The delivery log reads in the window's language.
  struct Age {
    std::uint64_t now, at;
    const char* chinese;
    const char* english;
  };
  for (const Age& a : std::vector<Age>{{1000, 5000, "刚刚", "just now"},  // in the future
                                       {59000, 0, "刚刚", "just now"},
                                       {61000, 0, "1 分钟前", "1 min ago"},
                                       {5 * 60000 + 1, 0, "5 分钟前", "5 min ago"},
                                       {3 * 3600000, 0, "3 小时前", "3 h ago"},
                                       {25 * 3600000, 0, "1 天前", "1 d ago"},
                                       {86400000, 0, "1 天前", "1 d ago"}}) {
    EXPECT_EQ(collab_feature::delivery_age(a.now, a.at, ui::UiLanguage::Chinese), a.chinese);
    EXPECT_EQ(collab_feature::delivery_age(a.now, a.at, ui::UiLanguage::English), a.english);
  }
  ShownRooms port;
  port.config.on_merge = true;
  port.log = {{1000, "merge_completed", "ok", "https://hooks.test"}, {500, "merge_conflict", "http 500", "https://hooks.test"}};
  const ui::Palette& p = ui::palette_for(true);
  auto all = everything_pressable(collab_feature::view_collab_settings(port, p, ui::UiLanguage::English, 2000), {760, 1000});
  EXPECT_TRUE(has(all, panel(Kind::SetEnabled, {}, 0)));
  EXPECT_TRUE(has(all, panel(Kind::SetWebhookTrigger, {}, 1, 0)));
  EXPECT_TRUE(has(all, panel(Kind::SetWebhookTrigger, {}, 0, 1)));
  EXPECT_TRUE(has(all, panel(Kind::SetDefaultTier, {}, 1)));
  EXPECT_TRUE(has(all, panel(Kind::ReplayDeliveries)));  // one failed
  // Each window reads the log out in its own language, no word of the other.
  struct Window {
    ui::UiLanguage language;
    std::vector<const char*> said, unsaid;
  };
  for (const Window& w : std::vector<Window>{
           {ui::UiLanguage::English, {"just now", "1 failed deliveries", "Replay recent failures"}, {"刚刚", "1 条失败"}},
           {ui::UiLanguage::Chinese, {"刚刚", "1 条失败"}, {"just now", "1 failed deliveries"}}}) {
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(collab_feature::view_collab_settings(port, p, w.language, 2000), {760, 1400});
    std::vector<std::string> lines;
    for (const auto& l : drawn.lines()) lines.push_back(l.text);
    for (const char* said : w.said) EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end()) << said;
    for (const char* unsaid : w.unsaid) EXPECT_EQ(std::find(lines.begin(), lines.end(), unsaid), lines.end()) << unsaid;
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("https://hooks.example.com/hooks/collab")), lines.end());
  }
}

// The panel's QR code, drawn as the card draws it and read back by a QR reader, is the invite link.
TEST(CollabViews, TheInviteQrCodeReadsBackAsTheLink) {
  // As the service makes them: a 15-character space id and a 43-character token, here one
  // without a place a line may break at.
  const std::string link = "http://192.168.1.5:17882/c/sp-3f9a0c1b7e42/?t=Zq3vN8yLr2Wd5Tg0hJ1sF4cBk9QxR7mPa2Lz6Rt0YwU";
  ShownRooms port;
  CollabRoomInfo room = sharing_room();
  room.link = link;
  port.rooms["w1"] = room;
  auto collab = sharing_panel(room);
  ASSERT_TRUE(collab.panel->qr);
  const QImage picture = testing::save_artefact(collab_feature::view_share_project(collab, port, ui::palette_for(false), ui::UiLanguage::English),
                                                {420, 600}, 0, "collab", "panel_qr");
  ASSERT_FALSE(picture.isNull());
  // The link stays in its box: the gap between the link's column and the code's white box (the
  // card is 400 px with 12 px padding, the box 140 px, 10 px apart) holds only the card's colour.
  const tk::Color surface = ui::palette_for(false).surface;
  const float scale = static_cast<float>(picture.width()) / 420.0f;
  int inked = 0;
  for (int x = static_cast<int>(240 * scale); x < static_cast<int>(247 * scale); ++x)
    for (int y = static_cast<int>(60 * scale); y < static_cast<int>(300 * scale); ++y) {
      const QColor c = picture.pixelColor(x, y);
      const auto off = [](int v, float want) { return std::abs(v - static_cast<int>(want * 255 + 0.5f)) > 10; };
      if (off(c.red(), surface.r) || off(c.green(), surface.g) || off(c.blue(), surface.b)) ++inked;
    }
  EXPECT_EQ(inked, 0) << "the invite link runs out of its box towards the QR code";
  const auto file = std::filesystem::path(vektest::test_binary_dir()) / "artefacts" / "collab" / "panel_qr.png";
  base::ProcessSpec spec;
  spec.program = "zbarimg";
  spec.args = {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", file.string()};
  auto read = base::run_process(std::move(spec), std::chrono::seconds(30));
  ASSERT_TRUE(read) << "zbarimg did not start";
  std::string text = read->out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  EXPECT_EQ(text, link) << read->err;
}

// Pictures for review: the panel's three faces, the settings page and the hub's Rooms tab, in
// English and Chinese, light and dark.
TEST(CollabViews, PicturesOfEveryFace) {
  ShownRooms port;
  port.rooms["w1"] = sharing_room();
  port.config.audit_enabled = true;
  port.log = {{1000, "merge_completed", "ok", "https://hooks.test"}, {500, "merge_conflict", "http 500", "https://hooks.test"}};
  hub::HubRoom hub;
  hub.workspace_id = "w1";
  hub.title = "Checkout service";
  hub.write = true;
  hub.guests = {"Ana", "Bo", "Chen", "Dee", "Eli"};
  hub.branch = "vek/collab/sp1";
  hub.link = port.rooms["w1"].link;
  hub.passcode = port.rooms["w1"].passcode;
  hub.session_id = "room-1";
  for (int appearance : {0, 1})
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      const ui::Palette& p = ui::palette_for(appearance == 1);
      const std::string tag = std::string(language == ui::UiLanguage::Chinese ? "zh" : "en") + (appearance == 1 ? "_light" : "_dark");
      CollabPanelSlice form;
      auto& f = form.panel.emplace();
      f.workspace_id = "w1";
      f.title = "Checkout service";
      f.write = f.isolate = true;
      form.worktree_plugin_enabled = false;
      CollabPanelSlice creating = form;
      creating.panel->phase = SharePanelPhase::Creating;
      CollabPanelSlice sharing = sharing_panel(port.rooms["w1"]);
      const auto face = [&](const CollabPanelSlice& s, const char* name) {
        const QImage image = testing::save_artefact(collab_feature::view_share_project(s, port, p, language), {420, 600}, appearance,
                                                    "collab", std::string("panel_") + name + "_" + tag);
        EXPECT_FALSE(image.isNull());
      };
      face(form, "form");
      face(creating, "creating");
      face(sharing, "sharing");
      // A refused stop: the service's error under the room, in the panel's language.
      sharing.panel->notice = CollabNotice{collab::collab_error(collab::CollabFailure::StopUnmerged), {}};
      face(sharing, "refused");
      testing::save_artefact(collab_feature::view_collab_settings(port, p, language, 2000), {820, 1060}, appearance, "collab",
                             "settings_" + tag);
      testing::save_artefact(hub::hub_rooms_tab({hub}, p, language), {720, 260}, appearance, "collab", "hub_rooms_" + tag);
      testing::save_artefact(hub::hub_rooms_tab({}, p, language), {720, 120}, appearance, "collab", "hub_empty_" + tag);
    }
}

}  // namespace
}  // namespace veknative::app
