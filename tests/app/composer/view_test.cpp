// The composer's choices (send/stop state, labels, placeholder, what rows show), its attachments
// row, the queue drop marker and the dock around it (goal strip, to-dos card, notice), checked on
// an App in chosen states; pictures of the composer and the dock go to the artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImage>

#include "app/cast/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/cast/state.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/views.hpp"
#include "app/composer/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "session_view_probe.hpp"
#include "app/kit/composer_parts.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using testing::open_session;

ComposerImage image_named(std::string name, bool decoded) {
  ComposerImage image;
  image.name = std::move(name);
  image.media_type = "image/png";
  if (decoded) {
    std::vector<std::uint8_t> rgba(32 * 20 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = static_cast<std::uint8_t>(40 + (i / 4) % 32 * 6);
      rgba[i + 1] = 120;
      rgba[i + 2] = static_cast<std::uint8_t>(200 - (i / 4) / 32 * 8);
      rgba[i + 3] = 255;
    }
    image.preview = toolkit::ImageHandle::from_rgba(32, 20, std::move(rgba));
  }
  return image;
}

ComposerFile file_of(std::string name, std::size_t bytes) {
  ComposerFile f;
  f.name = std::move(name);
  f.bytes = std::make_shared<const std::string>(bytes, 'a');
  return f;
}

void run_turn(App& app) { app.session_model.open_session->turn_running = true; }

TEST(ComposerView, SendButtonStates) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  EXPECT_EQ(composer_plan(app).send, SendState::Disabled);  // no session, not connected
  open_session(app);
  EXPECT_EQ(composer_plan(app).send, SendState::Send);
  run_turn(app);
  EXPECT_EQ(composer_plan(app).send, SendState::Stop);
  app.composer.composer_editor.set_text("  \n ");
  EXPECT_EQ(composer_plan(app).send, SendState::Stop);  // white space does not count
  app.composer.composer_editor.set_text(" a");
  EXPECT_EQ(composer_plan(app).send, SendState::Send);
  app.composer.composer_editor.set_text("");
  app.composer.composer_files.push_back(file_of("notes.txt", 10));
  EXPECT_EQ(composer_plan(app).send, SendState::Send);
  app.composer.composer_files.clear();
  app.session_model.open_session->turn_running = false;
  app.session_model.open_session->active_attempt = vek::wire::StreamingAttempt{};  // streaming
  EXPECT_EQ(composer_plan(app).send, SendState::Stop);

  app.session_model.connection = model::Connection::Disconnected;
  EXPECT_EQ(composer_plan(app).send, SendState::Disabled);
  app.session_model.connection = model::Connection::Connected;

  // A draft never offers the stop, and waits while its session is created.
  app.sessions.new_session = NewSessionForm{};
  EXPECT_EQ(composer_plan(app).send, SendState::Send);  // a session is open
  app.session_model.selected_session_id.reset();
  EXPECT_EQ(composer_plan(app).send, SendState::Disabled);  // no workspace, no folder
  app.sessions.new_session->pending_path = "/tmp/demo";
  EXPECT_EQ(composer_plan(app).send, SendState::Send);
  app.sessions.new_session->creating = true;
  app.composer.composer_editor.set_text("build it");
  EXPECT_EQ(composer_plan(app).send, SendState::Disabled);
}

TEST(ComposerView, LabelsAndPlaceholders) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  ComposerPlan plan = composer_plan(app);
  EXPECT_EQ(plan.permission_label, "Default permissions");
  EXPECT_EQ(plan.model_label, "Select model");
  EXPECT_EQ(plan.placeholder, "Message or create a task — / commands, @ files or conversations");

  model::ModelCatalog catalog;
  catalog.default_.provider = "p1";
  catalog.default_.model = "m-default";
  vek::wire::ModelProviderGroup g1, g2;
  g1.id = "p1";
  g1.models = {{"m1", "Model One", {}, {}, {}}};
  g2.id = "p2";
  g2.models = {{"m1", "Other name", {}, {}, {}}, {"m2", "", {}, {}, {}}};
  catalog.groups = {g1, g2};
  app.session_model.model_catalog = catalog;
  EXPECT_EQ(composer_plan(app).model_label, "m-default");  // not listed: the id itself
  EXPECT_EQ(model_display_name(app, "m1"), "Model One");   // the first match, whatever the provider
  // A session whose selection names no model (the Host answered without one) shows the default.
  model::set_selected_session(app.session_model, "s1");
  model::apply_host_event(app.session_model, protocol::ev::ModelSelected{"s1", {"", "", std::nullopt}});
  EXPECT_EQ(composer_plan(app).model_label, "m-default");
  model::apply_host_event(app.session_model, protocol::ev::ModelSelected{"s1", {"p1", "m1", std::nullopt}});
  EXPECT_EQ(composer_plan(app).model_label, "Model One");
  app.session_model.selected_session_id.reset();
  EXPECT_EQ(model_display_name(app, "m2"), "m2");          // a model without a name

  app.sessions.new_session = NewSessionForm{};
  app.sessions.new_session->model = vek::wire::ModelSelection{"p2", "m1", std::nullopt};
  plan = composer_plan(app);
  EXPECT_EQ(plan.model_label, "Model One");
  EXPECT_EQ(plan.placeholder, "Describe what you want to build — / commands, @ files or conversations");
  app.session_model.permission_catalog = vek::wire::PermissionCatalog{{}, {}, "read-only"};
  EXPECT_NE(composer_plan(app).permission_label, "Default permissions");

  app.composer.drag_active = true;
  EXPECT_FALSE(composer_plan(app).drop_active);  // over another part of the window
  app.composer.pointer_over_drop = true;
  plan = composer_plan(app);
  EXPECT_TRUE(plan.drop_active);
  EXPECT_EQ(plan.placeholder, "Drop images or files to attach them");
  app.ui_language = UiLanguage::Chinese;
  EXPECT_EQ(composer_plan(app).placeholder, "松开以添加图片或文件");
}

TEST(ComposerView, FileSizesAndChipNames) {
  EXPECT_EQ(file_size_kib(0), "0 KiB");
  EXPECT_EQ(file_size_kib(1), "1 KiB");
  EXPECT_EQ(file_size_kib(1024), "1 KiB");
  EXPECT_EQ(file_size_kib(1025), "2 KiB");
}

TEST(ComposerView, RowsShowOnlyWithTheirContent) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  const auto& p = ui::palette_for(true);
  auto rows_of = [&](App& a) {
    testing::ElementProbe probe(view_composer(a, p), {836, 400});
    // measure -> card container -> column of rows
    return probe.layout().children.at(0).children.at(0).children.size();
  };
  EXPECT_EQ(rows_of(app), 2u);  // editor and bottom row
  app.composer.composer_images.push_back(image_named("a.png", true));
  EXPECT_EQ(rows_of(app), 3u);
  app.composer.composer_files.push_back(file_of("notes.txt", 2048));
  EXPECT_EQ(rows_of(app), 4u);
  app.composer.drag_active = app.composer.pointer_over_drop = true;
  EXPECT_EQ(rows_of(app), 5u);
  // Where the composer and its presets button were laid out is known: the drop target and the
  // presets popover read them.
  testing::ViewProbe laid(view_composer(app, p), {836, 400});
  EXPECT_TRUE(laid.measurements().find(kComposerFrameId));
  EXPECT_TRUE(laid.measurements().find(kPresetsAnchorId));
}

// The composer grows with what it holds, a line at a time, up to eight lines; its first line stays
// in view as long as the text fits (a put-back prompt, a blank line and what was typed since).
TEST(ComposerView, GrowsWithWhatItHoldsUpToItsLimit) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  const auto& p = ui::palette_for(true);
  const float line = 14 * 1.3f;
  auto laid = [&](std::string text) {
    app.composer.composer_editor.set_text(std::move(text));
    testing::ViewProbe probe(view_composer(app, p), {836, 600});
    const auto frame = probe.measurements().find(kComposerFrameId);
    EXPECT_TRUE(frame);
    toolkit::DrawnTextCollector drawn;
    (void)probe.render();
    std::vector<std::string> lines;
    for (const auto& l : drawn.lines()) lines.push_back(l.text);
    return std::pair{frame ? frame->height : 0.f, lines};
  };
  const float one = laid("").first;
  EXPECT_EQ(laid("fix the parser").first, one);
  const auto [three, lines] = laid("Put back prompt\n\ntyped since");
  EXPECT_NEAR(three - one, 10 + 3 * line - kComposerEditorMinHeight, 1.5f) << "three lines do not make the composer three lines high";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Put back prompt"), lines.end()) << "the first line is out of view";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "typed since"), lines.end());
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "line " + std::to_string(i) + "\n";
  const float most = laid(long_text).first;
  EXPECT_NEAR(most - one, kComposerEditorMaxHeight - kComposerEditorMinHeight, 1.5f) << "the composer grows past its limit";
}

TEST(AttachmentsRow, WrapsAndPublishesIndexes) {
  testing::offscreen_gui();
  const auto& p = ui::palette_for(false);
  std::vector<ComposerImage> images = {image_named("a.png", true), image_named("b.png", false),
                                       image_named("c.png", true)};
  auto open = MessageForIndex([](std::uint64_t i) { return toolkit::Msg(msg::ComposerFileView(i)); });
  auto remove = [](std::uint64_t i) { return toolkit::Msg(msg::ComposerImageRemove(i)); };
  // Two thumbnails fit in 240 px; the third goes on a second line 6 px lower.
  const auto size = toolkit::measure(view_attachments_row(p, images, open, remove), toolkit::Limits{{0, 0}, {240, 1000}});
  EXPECT_FLOAT_EQ(size.height, 64 + 6 + 64);

  testing::ElementProbe probe(view_attachments_row(p, images, open, remove), {600, 200});
  probe.click({118 + 100, 12});  // the remove button of the second (undecoded) thumbnail
  probe.click({236 + 40, 40});   // the third thumbnail itself
  ASSERT_EQ(probe.published.size(), 2u);
  EXPECT_EQ(probe.published[0].get<kind::ComposerImageRemove>(), 1u);
  EXPECT_EQ(probe.published[1].get<kind::ComposerFileView>(), 2u);

  testing::ElementProbe closed(view_attachments_row(p, images, std::nullopt, remove), {600, 200});
  closed.click({40, 40});  // no open constructor: the thumbnail does nothing
  closed.click({100, 12});
  ASSERT_EQ(closed.published.size(), 1u);
  EXPECT_EQ(closed.published[0].kind(), kind::ComposerImageRemove);
}

TEST(QueueDropMarker, KeepsTwoPixelsAndTheFullWidth) {
  testing::offscreen_gui();
  for (auto colour : {toolkit::Color::transparent(), toolkit::Color{0.8f, 0.5f, 0.1f, 1}}) {
    const auto size = toolkit::measure(queue_drop_marker(colour), toolkit::Limits{{0, 0}, {500, 300}});
    EXPECT_FLOAT_EQ(size.height, 2);
    EXPECT_FLOAT_EQ(size.width, 500);
  }
}

TEST(PlusMenuRows, RowFillsTheMenuWidthWithOrWithoutHint) {
  testing::offscreen_gui();
  const auto& p = ui::palette_for(true);
  auto row = [&](std::string hint) {
    return toolkit::measure(view_plus_menu_item(p, ui::IconKind::File, "Attach file", "/file", std::move(hint),
                                                toolkit::Msg(msg::PlusMenuAttachFile())),
                            toolkit::Limits{{0, 0}, {320, 300}});
  };
  EXPECT_FLOAT_EQ(row("").width, 320);
  EXPECT_FLOAT_EQ(row("").height, row("Ctrl+O").height);
}

// ---- dock ----

TEST(ComposerDock, WhatShowsWhen) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  app.window.notice_line = "could not open this link";
  DockPlan plan = dock_plan(app);
  EXPECT_FALSE(plan.goal);
  EXPECT_FALSE(plan.todos);
  EXPECT_TRUE(plan.notice);
  open_session(app);
  auto& t = *app.session_model.open_session;
  t.goal = vek::wire::GoalRecord{};
  t.todos = {{"write tests", "pending"}};
  plan = dock_plan(app);
  EXPECT_TRUE(plan.goal);
  EXPECT_TRUE(plan.todos);
}

// A confirmation under the composer (a branch switched) is drawn in the success colour, as the git
// panel draws it; a failure keeps the red, and neither takes the other's.
TEST(ComposerDock, ConfirmationsAreGreenAndFailuresRed) {
  testing::gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  const ui::Palette& p = ui::palette_for(app.appearance == 1);
  // The pixels nearer to `c` than to the other tones and the background (the banner's icon and
  // border are drawn in its tone).
  auto inked = [&](toolkit::Color c) {
    const QImage image = toolkit::render_to_image(view_dock_notices(app), {900, 120}, 1, ui::app_theme(app.appearance));
    auto distance = [](const QColor& q, toolkit::Color k) {
      return std::abs(q.redF() - k.r) + std::abs(q.greenF() - k.g) + std::abs(q.blueF() - k.b);
    };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor q = image.pixelColor(x, y);
        const float d = distance(q, c);
        bool nearest = d < 0.35f;
        for (const toolkit::Color other : {p.green, p.amber, p.red, p.text, p.background, p.background_deep})
          if (!(other == c) && distance(q, other) <= d) nearest = false;
        n += nearest;
      }
    return n;
  };
  StatusNotice switched;
  switched.text = NoticeText("switched to branch main");
  switched.error = false;
  app.window.status_notice = switched;
  EXPECT_GT(inked(p.green), 3);
  EXPECT_EQ(inked(p.amber), 0);
  switched.error = true;
  app.window.status_notice = switched;
  EXPECT_GT(inked(p.red), 3);
  EXPECT_EQ(inked(p.green), 0);
}

TEST(ComposerDock, GoalStripButtonsAndObjectiveWidth) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  auto& goal = app.session_model.open_session->goal.emplace();
  goal.objective = "Ship the composer";
  struct Case {
    const char* status;
    std::optional<std::string> activation;
    std::optional<std::uint8_t> button;
    bool chip;
  };
  const Case cases[] = {{"active", std::nullopt, 0, false}, {"active", "armed", 0, false}, {"active", "off", 1, true},
                        {"paused", "armed", 1, false},      {"blocked", std::nullopt, 1, false},
                        {"Active", std::nullopt, std::nullopt, false}, {"done", "off", std::nullopt, false}};
  float with_button = 0, without = 0;
  for (const auto& c : cases) {
    goal.phase = c.status;
    goal.activation = c.activation;
    const GoalStripPlan plan = goal_strip_plan(app);
    EXPECT_EQ(plan.pause_resume, c.button) << c.status;
    EXPECT_EQ(plan.auto_chip, c.chip) << c.status;
    EXPECT_EQ(plan.objective, "Ship the composer");
    if (c.button && !c.chip) with_button = plan.objective_width;
    if (!c.button) without = plan.objective_width;
  }
  EXPECT_FLOAT_EQ(without - with_button, 34);
  goal.phase = "active";
  goal.objective = std::string(400, 'o');
  const GoalStripPlan cut = goal_strip_plan(app);
  EXPECT_GE(cut.objective_width, 120);
  EXPECT_LT(cut.objective.size(), 400u);
  EXPECT_EQ(cut.objective.substr(cut.objective.size() - 3), "\xE2\x80\xA6");
}

TEST(ComposerDock, TodosCountsRotationAndScrolling) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  auto& todos = app.session_model.open_session->todos;
  todos = {{"a", "completed"}, {"b", "in_progress"}, {"c", "in progress"}, {"d", "in_progress"},
           {"e", "done"},      {"f", "in_progress"}};
  TodosPlan plan = todos_plan(app);
  EXPECT_EQ(plan.completed, 1u);
  EXPECT_EQ(plan.in_progress, 3u);
  EXPECT_EQ(plan.pending, 2u);
  EXPECT_FALSE(plan.scrolls);
  const std::pair<std::uint32_t, std::size_t> steps[] = {{0, 1}, {120, 1}, {121, 3}, {242, 5}, {363, 1}};
  for (const auto& [tick, index] : steps) {
    app.tick_count = tick;
    plan = todos_plan(app);
    EXPECT_EQ(plan.current, index) << tick;
    ASSERT_TRUE(plan.position);
    EXPECT_EQ(plan.position->second, 3u);
  }
  todos.push_back({"g", "pending"});
  EXPECT_TRUE(todos_plan(app).scrolls);
  todos = {{"only", "in_progress"}, {"x", "pending"}};
  plan = todos_plan(app);
  EXPECT_EQ(plan.current, 0u);
  EXPECT_FALSE(plan.position);
  todos = {{"x", "pending"}};
  EXPECT_FALSE(todos_plan(app).current);
}

TEST(ComposerDock, TheToDoInProgressTurnsOnlyWhileTheSessionRuns) {
  testing::offscreen_gui();
  struct Case {
    bool running, expanded;
    std::size_t animations;  // the header's spinner, and the list's for the item in progress
  };
  const Case cases[] = {{true, false, 1}, {true, true, 2}, {false, false, 0}, {false, true, 0}};
  for (const auto& c : cases) {
    Harness h(testing::quiet_options());
    App& app = h.app();
    open_session(app);
    app.session_model.open_session->todos = {{"done", "completed"}, {"now", "in_progress"}, {"later", "pending"}};
    app.session_model.open_session->turn_running = c.running;
    app.transcript.todos_expanded = c.expanded;
    testing::ElementProbe probe(view_goal_strip(app), {1000, 700});
    EXPECT_EQ(probe.animations().size(), c.animations) << "running " << c.running << ", expanded " << c.expanded;
  }
}

TEST(ComposerDock, TodosScrollableIsExactly172High) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  app.transcript.todos_expanded = true;
  for (int i = 0; i < 7; ++i) app.session_model.open_session->todos.push_back({"item " + std::to_string(i), "pending"});
  testing::ElementProbe probe(view_goal_strip(app), {1000, 700});
  // dock column -> 884 container -> column: to-dos card, composer
  const auto& inner = probe.layout().children.at(0).children.at(0);
  const auto& card = inner.children.at(0);
  // card container -> column: header 36, list container with 2 + 172 + 8 of padding
  EXPECT_FLOAT_EQ(card.size.height, 36 + 2 + 172 + 8);
}

// A small encoded picture, for thumbnails.
std::shared_ptr<const std::vector<std::uint8_t>> png_picture() {
  QImage image(64, 36, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

CastOffer cast_offer_of(std::size_t pages, bool thumbnail) {
  CastOffer offer;
  for (std::size_t i = 0; i < pages; ++i) offer.pages.push_back({"page-" + std::to_string(i) + ".png", png_picture(), "png"});
  if (thumbnail) offer.thumbnail = toolkit::ImageHandle::from_bytes(*offer.pages.front().image);
  offer.label = "将投 " + std::to_string(pages) + " 页到 studio/main";
  return offer;
}

// The offer bar is the dock's last row: its buttons send the offer's messages, the second-screen
// button only while there is a second screen.
TEST(ComposerDock, CastOfferBarSendsItsMessages) {
  testing::offscreen_gui();
  using K = MessageKind;
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    for (bool second : {false, true}) {
      Harness h(testing::quiet_options());
      App& app = h.app();
      app.ui_language = language;
      app.window.notice_line = "an older notice";
      EXPECT_FALSE(dock_plan(app).cast_offer);
      app.cast.cast_offer = cast_offer_of(2, second);
      if (second) app.cast.cast_second_screen_target = CastMonitor{"HDMI-2", 1920, 0, 1280, 1024};
      EXPECT_TRUE(dock_plan(app).cast_offer);
      testing::ElementProbe probe(view_goal_strip(app), {1000, 700});
      // dock column -> 884 container -> column: composer, offer bar (the notice stands over the
      // transcript, outside the dock)
      const auto& outer = probe.layout().children.at(0);
      const auto& inner = outer.children.at(0);
      ASSERT_EQ(inner.children.size(), 2u);
      const auto& bar = inner.children.back();
      // bar container -> row: mark, thumbnail, label, second-screen button, confirm, cancel
      const auto& row = bar.children.at(0);
      ASSERT_EQ(row.children.size(), 6u);
      EXPECT_FLOAT_EQ(row.children[1].size.width, second ? 64 : 0);  // the thumbnail's box
      EXPECT_EQ(row.children[3].size.width == 0, !second);  // no target, no button
      const toolkit::Point origin{outer.pos.x + inner.pos.x + bar.pos.x + row.pos.x,
                                  outer.pos.y + inner.pos.y + bar.pos.y + row.pos.y};
      // A fresh probe for each press, so that nothing of an earlier press carries over.
      std::vector<K> kinds;
      for (const auto& child : row.children) {
        testing::ElementProbe once(view_goal_strip(app), {1000, 700});
        for (const auto& m : once.press(origin.x + child.pos.x + child.size.width / 2,
                                        origin.y + child.pos.y + child.size.height / 2))
          kinds.push_back(m.kind());
      }
      std::vector<K> expected = {kind::CastPendingConfirm, kind::CastPendingDismiss};
      if (second) expected.insert(expected.begin(), kind::CastSecondScreenToggle);
      EXPECT_EQ(kinds, expected) << static_cast<int>(language) << second;
    }
  }
}

// ---- pictures ----

void dock_state(App& app) {
  open_session(app);
  model::ModelCatalog catalog;
  catalog.default_ = {"anthropic", "sonnet", std::nullopt};
  vek::wire::ModelProviderGroup g;
  g.id = "anthropic";
  g.name = "Anthropic";
  g.models = {{"sonnet", "Sonnet 4.5", {}, {}, {}}};
  catalog.groups = {g};
  app.session_model.model_catalog = catalog;
}

TEST(ComposerPictures, ComposerStatesAndDock) {
  testing::offscreen_gui();
  for (int appearance : {0, 1}) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      const std::string suffix = std::string(language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
      const auto& p = ui::palette_for(appearance == 1);
      Harness h(testing::quiet_options());
      App& app = h.app();
      app.appearance = static_cast<std::uint8_t>(appearance);
      app.ui_language = language;
      dock_state(app);
      auto shot = [&](const std::string& name) {
        toolkit::BoxStyle bg;
        bg.background = p.background;
        testing::save_artefact(toolkit::container(toolkit::container(view_composer(app, p)).padding(24).width(toolkit::Length::fixed(884)))
                                   .style(bg),
                               {884, 260}, appearance, name + suffix);
      };
      shot("composer_empty");
      app.composer.composer_editor.set_text(language == ui::UiLanguage::Chinese ? "把提示队列的附件和排队项绑定在一起" : "Bind the queued payloads to their queue items");
      shot("composer_text");
      app.composer.composer_images = {image_named("screenshot.png", true), image_named("pasted-image.png", false)};
      app.composer.composer_files = {file_of("design-notes-for-the-queue-v2.md", 5000), file_of("log.txt", 1025)};
      shot("composer_attachments");
      app.composer.drag_active = app.composer.pointer_over_drop = true;
      app.composer.file_drag_markdown = true;
      shot("composer_drop");
      app.composer.drag_active = app.composer.pointer_over_drop = false;
      app.composer.composer_images.clear();
      app.composer.composer_files.clear();
      run_turn(app);
      shot("composer_busy_with_text");  // sends into the queue while the turn runs
      app.composer.composer_editor.set_text("");
      shot("composer_busy");  // the stop button

      auto& t = *app.session_model.open_session;
      auto& goal = t.goal.emplace();
      goal.objective = language == ui::UiLanguage::Chinese ? "完成编辑器视图并通过全部测试" : "Finish the composer view and pass every test";
      goal.activation = "off";
      t.todos = {{"Read the Parts", "completed"},
                 {"Build the composer", "in_progress"},
                 {"Take the screenshots", "in_progress"},
                 {"Write the report", "pending"}};
      app.transcript.todos_expanded = true;
      app.window.notice_line = language == ui::UiLanguage::Chinese ? "无法在浏览器中打开这个链接：没有浏览器" : "could not open this link in the browser: no browser";
      toolkit::BoxStyle bg;
      bg.background = p.background;
      testing::save_artefact(toolkit::container(view_goal_strip(app)).width(toolkit::Length::fill()).style(bg), {960, 470},
                             appearance, "dock" + suffix);
      CastOfferView offer{"将投 3 页到 main", std::nullopt, true, false};
      testing::save_artefact(toolkit::container(view_cast_offer_bar(language, p, offer)).padding(8).style(bg), {836, 56},
                             appearance, "cast_offer" + suffix);
      // The offer as the App holds it, with its thumbnail and the second screen switched on.
      app.cast.cast_offer = cast_offer_of(3, true);
      app.cast.cast_second_screen_target = CastMonitor{"HDMI-2", 1920, 0, 1280, 1024};
      app.cast.cast_second_screen = true;
      testing::save_artefact(toolkit::container(view_goal_strip(app)).width(toolkit::Length::fill()).style(bg), {960, 520},
                             appearance, "dock_cast_offer" + suffix);

      toolkit::Element menu = toolkit::column({view_plus_menu_section(p, language == ui::UiLanguage::Chinese ? "附件" : "Attach"),
                                               view_plus_menu_item(p, ui::IconKind::File, language == ui::UiLanguage::Chinese ? "添加文件" : "Attach file",
                                                                   "/file", "Ctrl+O", toolkit::Msg(msg::PlusMenuAttachFile())),
                                               view_plus_menu_item(p, ui::IconKind::Sparkle, language == ui::UiLanguage::Chinese ? "模型" : "Model", "/model",
                                                                   "", toolkit::Msg(msg::PlusMenuModel())),
                                               queue_drop_marker(p.accent)})
                                  .width(toolkit::Length::fixed(300));
      testing::save_artefact(toolkit::container(menu).padding(8).style(bg), {316, 150}, appearance, "plus_menu_rows" + suffix);
    }
  }
}

}  // namespace
}  // namespace veknative::app
