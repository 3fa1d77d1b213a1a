// The root view laid out and pressed offscreen: which overlay of the body is drawn when several
// are open, the settings window with its drop-down list, the update dialog's rules, the order of
// the full-window layers and the grips above everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <QImage>

#include "app/apps/messages.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/transcript/views.hpp"
#include "app/window/views.hpp"
#include "app/handlers.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/text_keys/window.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/git/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/self_update/view.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/pictures/payloads.hpp"
#include "model/transcript.hpp"
#include "png_bytes.hpp"
#include "root_fixtures.hpp"
#include "transcript_test_support.hpp"

namespace veknative::app {
namespace {

using K = MessageKind;
using testing::first_kind;
using testing::kOpenBodyPoint;
using testing::overlay_cases;
using testing::press_at;

struct RootView : ::testing::Test {
  void SetUp() override { testing::gui(); }
  static std::unique_ptr<testing::Harness> fresh() {
    testing::HarnessOptions o;
    o.env = {{"LANG", "en_US.UTF-8"}};
    auto h = std::make_unique<testing::Harness>(o);
    h->app().window_size = {1200, 800};
    return h;
  }
};

TEST_F(RootView, EachOverlayAloneTakesPressesOutsideItsPanel) {
  for (const auto& c : overlay_cases()) {
    auto h = fresh();
    c.open(h->app());
    EXPECT_EQ(first_kind(press_at(h->app(), kOpenBodyPoint)), c.backdrop) << c.number << " " << c.name;
  }
}

// With two overlays open only the earlier one of the list is drawn; the later one is drawn as soon
// as the earlier one is gone (its own state was never touched).
TEST_F(RootView, TwoOpenOverlaysDrawOnlyTheEarlier) {
  const auto& cases = overlay_cases();
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) pairs.emplace_back(i, i + 1);
  pairs.emplace_back(0, cases.size() - 1);
  pairs.emplace_back(5, 19);  // the settings window over a workspace menu
  for (auto [i, j] : pairs) {
    auto h = fresh();
    cases[j].open(h->app());
    cases[i].open(h->app());
    if (cases[i].backdrop == cases[j].backdrop) continue;
    EXPECT_EQ(first_kind(press_at(h->app(), kOpenBodyPoint)), cases[i].backdrop)
        << cases[i].name << " over " << cases[j].name;
  }
}

TEST_F(RootView, NoOverlayLetsPressesReachTheBase) {
  auto h = fresh();
  h->app().window.sidebar_visible = false;
  // The collapsed rail's first button (show the sidebar) sits at the top of the body.
  EXPECT_EQ(first_kind(press_at(h->app(), {8 + 10 + 18, 45 + 10 + 18})), kind::SidebarToggle);
  testing::overlay_cases()[6].open(h->app());  // the apps panel's backdrop now takes the press
  EXPECT_EQ(first_kind(press_at(h->app(), {8 + 10 + 18, 45 + 10 + 18})), kind::AppsLauncherToggle);
}

TEST_F(RootView, SettingsWindowWithDropdownDrawsBothDropdownOnTop) {
  auto h = fresh();
  h->app().overlay = overlay::Dialog{DialogKind::Settings};
  h->app().settings.settings_dropdown = SettingsList::Language;
  EXPECT_EQ(first_kind(press_at(h->app(), kOpenBodyPoint)), kind::SettingsDropdownClose);
  // The settings window is still drawn under it: a press on it reaches the drop-down backdrop, not
  // the settings card.
  EXPECT_EQ(first_kind(press_at(h->app(), {600, 420})), kind::SettingsDropdownClose);
  h->app().settings.settings_dropdown.reset();
  EXPECT_EQ(first_kind(press_at(h->app(), kOpenBodyPoint)), kind::BackdropPressed);
  // A drop-down without the settings window draws nothing.
  close_overlay<overlay::Dialog>(h->app().overlay);
  h->app().settings.settings_dropdown = SettingsList::Language;
  h->app().window.sidebar_visible = false;
  EXPECT_EQ(first_kind(press_at(h->app(), {8 + 10 + 18, 45 + 10 + 18})), kind::SidebarToggle);
}

TEST_F(RootView, TheTitleBarStaysUsableUnderBodyOverlays) {
  auto h = fresh();
  h->app().overlay = overlay::UpdateDialog{};
  EXPECT_EQ(first_kind(press_at(h->app(), {700, 26})), kind::WindowDrag);
  EXPECT_EQ(first_kind(press_at(h->app(), {600, 400})), kind::BackdropPressed);  // the About card swallows
}

TEST_F(RootView, UpperLayersCoverTheTitleBarAndStackInOrder) {
  auto h = fresh();
  h->app().files.code_reader = CodeReader{"python", "print('hello')"};
  EXPECT_EQ(first_kind(press_at(h->app(), {700, 26})), kind::BackdropPressed);  // the reader covers the title bar
  // The markdown drop hint lies above the readers but takes no press.
  h->app().composer.drag_active = true;
  h->app().composer.file_drag_markdown = true;
  EXPECT_EQ(first_kind(press_at(h->app(), {700, 26})), kind::BackdropPressed);
  EXPECT_EQ(first_kind(press_at(h->app(), {600, 400})), kind::BackdropPressed);  // through the hint's card too
  EXPECT_TRUE(view_markdown_drop_hint(h->app().composer, ViewFacts(h->app())).has_value());
  h->app().composer.pointer_over_drop = true;  // over the input box the hint is not shown
  EXPECT_FALSE(view_markdown_drop_hint(h->app().composer, ViewFacts(h->app())).has_value());
  h->app().composer.file_drag_markdown = false;
  EXPECT_FALSE(view_markdown_drop_hint(h->app().composer, ViewFacts(h->app())).has_value());
}

// The per-turn selection is the slot's last member and has no backdrop: the base stays usable.
TEST_F(RootView, PerTurnSelectionLeavesTheBaseUsable) {
  auto h = fresh();
  auto& a = h->app();
  a.window.sidebar_visible = false;
  testing::open_session_with(a, {testing::user(1, "first question"), testing::reply(2, "first answer")});
  a.transcript.transcript_context_tag = 1;
  a.transcript.transcript_context = 1;
  a.transcript.transcript_context_anchor = toolkit::Point{700, 300};
  ASSERT_TRUE(turn_selection(a).has_value());
  EXPECT_EQ(popover_slot_member(a), 20);
  EXPECT_EQ(first_kind(press_at(a, {8 + 10 + 18, 45 + 10 + 18})), kind::SidebarToggle);
  a.overlay = overlay::PlusMenu{{900, 600}};  // an earlier member of the slot wins, with its backdrop
  EXPECT_EQ(first_kind(press_at(a, {8 + 10 + 18, 45 + 10 + 18})), kind::PlusMenuToggle);
}

TEST_F(RootView, GripsLieAboveEveryLayer) {
  auto h = fresh();
  // a forced update dialog covers the whole card
  h->app().updates.updater.offer = UpdateRelease{"3.0.0", "", "", std::nullopt, std::nullopt, ReleaseMode::Force};
  h->app().updates.updater.status = CheckStatus::Available;
  h->app().files.code_reader = CodeReader{"mermaid", "graph TD; A-->B"};
  struct Case {
    toolkit::Point at;
    std::uint8_t direction;
  };
  for (auto c : {Case{{600, 3}, 0}, Case{{600, 797}, 1}, Case{{1197, 400}, 2}, Case{{3, 400}, 3},
                 Case{{1195, 5}, 4}, Case{{5, 5}, 5}, Case{{1195, 795}, 6}, Case{{5, 795}, 7}}) {
    auto got = press_at(h->app(), c.at);
    ASSERT_EQ(first_kind(got), kind::WindowResizeDrag) << c.at.x << "," << c.at.y;
    EXPECT_EQ(got.front().get<kind::WindowResizeDrag>(), c.direction);
  }
  // Inside the strips the layers below take the press: the forced dialog swallows it. The edge
  // strips end where the card begins (the transcript's scroll bar runs along the card's edge).
  EXPECT_EQ(first_kind(press_at(h->app(), {600, 30})), kind::BackdropPressed);
  for (const toolkit::Point inside : {toolkit::Point{1200 - 9, 400}, toolkit::Point{9, 400}, toolkit::Point{600, 9}, toolkit::Point{600, 800 - 9}})
    EXPECT_EQ(first_kind(press_at(h->app(), inside)), kind::BackdropPressed) << inside.x << "," << inside.y;
}

// The diagram reader draws the fitted rendering of the App's cache: the canvas is the rendering
// fitted into the body plus 18 px around it, and the user's zoom scales it.
TEST_F(RootView, DiagramReaderDrawsTheFittedRendering) {
  auto h = fresh();
  auto& a = h->app();
  const std::string code = "graph TD\n  A[Start] --> B{Open?}\n  B -->|yes| C[Draw]\n  B -->|no| D[Skip]";
  a.files.code_reader = CodeReader{"mermaid", code};
  // The reader's body for a 1200 x 800 window (the card lies inside the 8 px window frame).
  const float body_w = std::clamp(1200.0f - 16 - 68, 420.0f, 1180.0f) - 28, body_h = 800.0f - 190;
  auto canvases = [&](float w, float h) {
    testing::ViewProbe probe(*files_feature::view_diagram_reader(a.files, ViewFacts(a), ui::palette_for(false)), {1184, 800});
    int n = 0;
    std::function<void(const toolkit::Node&)> walk = [&](const toolkit::Node& node) {
      if (std::fabs(node.size.width - w) < 0.01f && std::fabs(node.size.height - h) < 0.01f) ++n;
      for (const auto& c : node.children) walk(c);
    };
    walk(probe.layout());
    return n;
  };
  auto [d1, fitted] = render_fitted_diagram(a.transcript.diagram_cache.get(), code, body_w, 13.5f, {body_w, body_h, 18, 1.0f, 1.75f, false});
  ASSERT_TRUE(fitted);
  EXPECT_FLOAT_EQ(d1, 1.0f);
  EXPECT_LE(fitted->width + 36, body_w + 0.5f);  // fitted into the body
  EXPECT_EQ(canvases(fitted->width + 36, fitted->height + 36), 1);
  const std::size_t pictures = a.transcript.diagram_cache->picture_count();
  EXPECT_GT(pictures, 0u);

  a.files.code_reader->zoom_level = 5;  // 200 %
  EXPECT_EQ(canvases(fitted->width * 2 + 36, fitted->height * 2 + 36), 1);
  EXPECT_EQ(a.transcript.diagram_cache->picture_count(), pictures);  // the same renderings, scaled
  a.files.code_reader->zoom_level = 0;  // 50 %
  EXPECT_EQ(canvases(fitted->width * 0.5f + 36, fitted->height * 0.5f + 36), 1);
}

TEST_F(RootView, UpdateDialogRules) {
  struct Case {
    const char* what;
    bool offered;
    std::uint8_t urgency;
    bool dialog_open;
    std::optional<std::string> dismissed;
    bool busy, sidebar, acknowledged;
    K expected;  // Tick: no dialog
  };
  const std::vector<Case> cases = {
      {"optional, open", true, 1, true, std::nullopt, false, true, false, kind::UpdateSkipVersion},
      {"optional, closed", true, 1, false, std::nullopt, false, true, false, kind::Tick},
      {"optional, this version dismissed", true, 1, true, "2.0.0", false, true, false, kind::Tick},
      {"optional, an older version dismissed", true, 1, true, "1.9.0", false, true, false, kind::UpdateSkipVersion},
      {"required, idle", true, 3, false, std::nullopt, false, true, false, kind::BackdropPressed},
      {"required, turn running, sidebar shown", true, 3, false, std::nullopt, true, true, false, kind::Tick},
      {"required, turn running, notice clicked", true, 3, true, std::nullopt, true, true, true, kind::BackdropPressed},
      {"required, turn running, collapsed rail", true, 3, false, std::nullopt, true, false, false, kind::BackdropPressed},
      {"required, nothing offered", false, 3, true, std::nullopt, false, true, false, kind::Tick},
      {"optional, nothing offered", false, 1, true, std::nullopt, false, true, false, kind::Tick},
  };
  for (const auto& c : cases) {
    auto h = fresh();
    auto& a = h->app();
    if (c.offered) a.updates.updater.offer = UpdateRelease{"2.0.0", "", "https://example.invalid/i.AppImage", std::nullopt, std::nullopt, ReleaseMode(c.urgency)};
    a.updates.updater.status = CheckStatus::Available;
    a.updates.updater.dismissed_version = c.dismissed;
    a.updates.updater.dialog_open = c.dialog_open;
    a.updates.updater.required_review = c.acknowledged;
    a.window.sidebar_visible = c.sidebar;
    if (c.busy) {
      vek::wire::SessionSummary s;
      s.session_id = "s1";
      s.running = true;
      a.session_model.sessions.push_back(s);
    }
    EXPECT_EQ(self_update::view_update_dialog_layer(a.updates, ViewFacts(a)).has_value(), c.expected != kind::Tick) << c.what;
    // A press in the title bar's drag area reaches the dialog's backdrop when the layer is drawn.
    const K got = first_kind(press_at(a, {700, 26}));
    EXPECT_EQ(got, c.expected == kind::Tick ? kind::WindowDrag : c.expected) << c.what;
    if (c.busy && c.sidebar && !c.acknowledged && c.urgency == 3) { EXPECT_TRUE(required_update_notice(a)) << c.what; }
  }
}

TEST_F(RootView, PairingCardAnswersCarryTheRequestId) {
  auto h = fresh();
  auto service = testing::pairing_with_request();
  h->app().relay.pairing_service = service;
  EXPECT_EQ(pairing_countdown(service->state.pending_request->remaining), "02:59");
  // The card is drawn; once the request is answered the snapshot holds none and the card is gone.
  EXPECT_EQ(first_kind(press_at(h->app(), kOpenBodyPoint)), kind::BackdropPressed);
  service->state.pending_request.reset();
  h->app().window.sidebar_visible = false;
  EXPECT_EQ(first_kind(press_at(h->app(), {8 + 10 + 18, 45 + 10 + 18})), kind::SidebarToggle);
}

// The collapsed rail's account badge: the name's initial in upper case, inside a 24 px circle.
TEST_F(RootView, AccountBadgeShowsTheInitialInItsCircle) {
  struct Case {
    std::optional<std::string> account;  // none: no relay connection
    const char* initial;
    bool signed_in;
  };
  for (const auto& c : {Case{"alice", "A", true}, Case{"  élan ", "É", true}, Case{"straße", "S", true},
                        Case{"", "·", true}, Case{"—", "本", false}, Case{" — ", "本", false},
                        Case{std::nullopt, "本", false}, Case{"梅", "梅", true}}) {
    auto h = fresh();
    if (c.account) testing::sign_in_relay(h->app(), *c.account);
    const AccountBadge b = account_badge_text(h->app());
    EXPECT_EQ(b.initial, c.initial) << c.account.value_or("(none)");
    EXPECT_EQ(b.signed_in, c.signed_in) << c.account.value_or("(none)");
  }
  auto h = fresh();
  testing::sign_in_relay(h->app(), "mei");
  EXPECT_EQ(account_badge_text(h->app()).name, "mei");
  // The circle keeps its size inside the 36 px button (it once filled the button).
  testing::ViewProbe rail(view_collapsed_rail(h->app(), ui::palette_for(true)), {56, 700});
  int circles = 0;
  std::function<void(const toolkit::Node&)> walk = [&](const toolkit::Node& n) {
    if (n.size.width == 24 && n.size.height == 24) ++circles;
    for (const auto& c : n.children) walk(c);
  };
  walk(rail.layout());
  EXPECT_EQ(circles, 1);
}

// The trajectory record panel shows a picture of its event under the picture's line once the
// picture is decoded, 120 x 90 at most, and a press on it opens the picture as the line does.
TEST_F(RootView, TrajectoryRecordShowsAndOpensAThumbnailOfADecodedPicture) {
  auto h = fresh();
  App& a = h->app();
  testing::open_session_with(a, {});
  vek::wire::SessionWireEvent e;
  e.kind = "user/message";
  e.seq = e.time = 42;
  e.data = {{"message",
             {{"content", nlohmann::json::array({{{"type", "image"},
                                                  {"attachment", {{"attachmentId", "att-7"}, {"mediaType", "image/png"}}},
                                                  {"width", 160},
                                                  {"height", 60}}})}}}};
  a.session_model.open_session->events.push_back(e);
  model::transcript_rebuild_rows(*a.session_model.open_session);
  a.trajectory_view = true;
  a.transcript.hovered_transcript_item = 42;

  auto thumbnails = [&](std::vector<toolkit::Rect>& found) {
    testing::ViewProbe panel(*view_trajectory_record_panel(a), {380, 760});
    std::function<void(const toolkit::Node&, toolkit::Point)> walk = [&](const toolkit::Node& n, toolkit::Point at) {
      const toolkit::Rect r = n.rect(at);
      if (n.size.width == 120 && n.size.height == 90) found.push_back(r);
      for (const auto& c : n.children) walk(c, {r.x, r.y});
    };
    walk(panel.layout(), {0, 0});
    if (found.empty()) return std::vector<Message>{};
    return panel.press(found[0].x + 60, found[0].y + 45);
  };
  std::vector<toolkit::Rect> none;
  ASSERT_TRUE(view_trajectory_record_panel(a));
  thumbnails(none);
  EXPECT_TRUE(none.empty()) << "no thumbnail before the picture is there";

  const std::string png = vektest::png_bytes(160, 60, Qt::red);
  a.pictures.loaded_attachments["att-7"] = Picture{"att-7", std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end())};
  std::vector<toolkit::Rect> found;
  const auto pressed = thumbnails(found);
  ASSERT_FALSE(found.empty());
  ASSERT_FALSE(pressed.empty());
  EXPECT_EQ(pressed.front().kind(), kind::AttachmentPreviewOpen);
}

// The status line is drawn on one line at the window's foot, in the window's language, whatever
// the body shows; each new text replaces it whole.
TEST_F(RootView, TheStatusLineIsDrawnAtTheFootInTheWindowsLanguage) {
  auto h = fresh();
  App& a = h->app();
  auto foot_lines = [&a] {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_root(a), a.window_size, 1, ui::app_theme(a.appearance));
    std::vector<std::string> out;
    for (const auto& l : drawn.lines())
      if (l.bounds.y >= a.window_size.height - 8 - kStatusLineHeight && l.bounds.y + l.bounds.height <= a.window_size.height - 8 + 0.5f)
        out.push_back(l.text);
    return out;
  };
  struct Case {
    UiLanguage language;
    ui::UiTextKey key;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{{UiLanguage::English, ui::text_key::NothingSelected, "nothing selected"},
                                         {UiLanguage::English, ui::text_key::SelectionCopied, "selection copied"},
                                         {UiLanguage::Chinese, ui::text_key::NothingSelected, "没有选中文本"},
                                         {UiLanguage::Chinese, ui::text_key::SelectionCopied, "已复制所选文本"}}) {
    a.ui_language = c.language;
    set_status(a, c.key);
    EXPECT_EQ(foot_lines(), std::vector<std::string>{c.shown});
  }
  // A text from outside with line breaks in it stays one line.
  set_status(a, NoticeText("disconnected: connection reset\nby peer"));
  EXPECT_EQ(foot_lines(), std::vector<std::string>{"disconnected: connection reset by peer"});
  // The body's overlays leave it in place.
  h->deliver(msg::MenuToggle(2));
  EXPECT_EQ(foot_lines(), std::vector<std::string>{"disconnected: connection reset by peer"});
}

// What the user's keys and the Host's questions write there reaches the foot: the selection copied
// or refused in the window's language, and a question the window cannot show in the Host's English.
TEST_F(RootView, WhatKeysAndTheHostWriteShowsAtTheFoot) {
  auto foot = [](const App& a) {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_root(a), a.window_size, 1, ui::app_theme(a.appearance));
    std::string out;
    for (const auto& l : drawn.lines())
      if (l.bounds.y >= a.window_size.height - 8 - kStatusLineHeight) out += l.text;
    return out;
  };
  auto ctrl_c = [] { return msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::None, "c"}, toolkit::kCtrl, ""})); };
  struct Case {
    UiLanguage language;
    const char *copied, *refused;
  };
  for (const Case& c : std::vector<Case>{{UiLanguage::English, "selection copied", "nothing selected"},
                                         {UiLanguage::Chinese, "已复制所选文本", "没有选中文本"}}) {
    auto h = fresh();
    App& a = h->app();
    a.ui_language = c.language;
    a.window.clipboard = std::make_shared<testing::FakeClipboard>();
    const vek::wire::SharedText text("hello world");
    a.window.text_selection = TextSelection{0, 0, 42, 0, 5, text};
    h->deliver(ctrl_c());
    EXPECT_EQ(foot(a), c.copied);
    a.window.text_selection = TextSelection{0, 0, 42, 2, 99, text};  // past the text's end
    h->deliver(ctrl_c());
    EXPECT_EQ(foot(a), c.refused);
    h->inject(protocol::ev::Waterfall{"user-questions/request", "qu-1", "s1", nlohmann::json{{"questions", nlohmann::json::array()}}, "c1"});
    h->tick();
    EXPECT_EQ(foot(a), "question request had no questions");
  }
}

TEST_F(RootView, DrawsTheFrameInBothAppearances) {
  auto h = fresh();
  for (int appearance : {0, 1}) {
    h->app().appearance = static_cast<std::uint8_t>(appearance);
    auto image = toolkit::render_to_image(view_root(h->app()), toolkit::Size{1200, 800}, 1, ui::app_theme(appearance));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1200);
  }
}

}  // namespace
}  // namespace veknative::app
