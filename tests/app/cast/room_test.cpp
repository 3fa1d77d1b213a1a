// The cast handlers on a room of standalone records with a cast service that records what reaches
// it: the record and the notice line after a message, and the casts made.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/cast/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/core/services.hpp"
#include "app/kit/layers.hpp"
#include "model/session_model.hpp"
#include "cast/fake_cast.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using CastRoomHandler = toolkit::Task (*)(cast_feature::CastRoom&, Context&, Message&);

using RecordingCastCentre = testing::FakeCast;
using testing::display;

struct CastRoomRun {
  CastSlice cast;
  std::optional<std::string> notice_line;
  model::SessionModel sessions;
  std::shared_ptr<RecordingCastCentre> centre = std::make_shared<RecordingCastCentre>();
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  CastRoomRun() { services.cast = centre; }
  void run(CastRoomHandler handler, Message message) {
    cast_feature::CastRoom room{cast, notice_line, sessions};
    Context context{facts, ask, services, effects, overlay};
    handler(room, context, message);
  }
};

CastPage cast_page(std::string label) {
  return CastPage{std::move(label), std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2}), "png"};
}

// Messages for a choice or an offer that is not there, and a conversation cast without an open
// session, cast nothing and leave the record as it was.
TEST(CastRoom, MessagesForNothingPendingCastNothing) {
  struct Case {
    const char* name;
    CastRoomHandler handler;
    Message message;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {"start", cast_feature::cast_choice_start, msg::CastChoiceStart(), std::nullopt},
      {"pick", cast_feature::cast_choice_pick_display, msg::CastChoicePickDisplay("d2"), std::nullopt},
      {"confirm", cast_feature::cast_pending_confirm, msg::CastPendingConfirm(), std::nullopt},
      {"conversation", cast_feature::conversation_cast, msg::ConversationCast(), "No picture to cast here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CastRoomRun r;
    r.run(c.handler, c.message);
    EXPECT_TRUE(r.centre->casts.empty());
    EXPECT_FALSE(r.cast.cast_choice);
    EXPECT_FALSE(r.cast.cast_offer);
    EXPECT_FALSE(r.cast.last_cast_display);
    EXPECT_EQ(r.notice_line, c.notice);
    EXPECT_TRUE(r.effects.effects().empty());
  }
}

// A started choice goes to the picked display (with the second screen when it was asked for) and
// the display is remembered; a failure lands in the notice line.
TEST(CastRoom, AStartedChoiceCastsToThePickedDisplay) {
  CastRoomRun r;
  r.cast.cast_second_screen_target = CastMonitor{"side", 0, 0, 800, 600};
  r.run(cast_feature::cast_second_screen_toggle, msg::CastSecondScreenToggle());
  r.cast.cast_choice = CastChoice{{{"d1", "One"}, {"d2", "Two"}}, "d1", CastContent{{cast_page("p1")}, std::nullopt}};
  r.run(cast_feature::cast_choice_pick_display, msg::CastChoicePickDisplay("d2"));
  EXPECT_EQ(r.cast.cast_choice->selected, "d2");
  r.run(cast_feature::cast_choice_start, msg::CastChoiceStart());
  EXPECT_FALSE(r.cast.cast_choice);
  EXPECT_EQ(r.cast.last_cast_display, "d2");
  ASSERT_EQ(r.centre->casts.size(), 1u);
  EXPECT_EQ(r.centre->casts[0].display, "d2");
  ASSERT_EQ(r.centre->casts[0].content.pictures.size(), 1u);
  EXPECT_EQ(r.centre->casts[0].content.pictures[0].label, "p1");
  EXPECT_EQ(r.centre->casts[0].second_screen, (CastMonitor{"side", 0, 0, 800, 600}));
  EXPECT_FALSE(r.notice_line);

  r.centre->failure = CastFailure{false, "no route"};
  r.cast.cast_choice = CastChoice{{}, "d1", CastContent{{cast_page("p2")}, std::nullopt}};
  r.run(cast_feature::cast_choice_start, msg::CastChoiceStart());
  EXPECT_EQ(r.centre->casts.size(), 2u);
  EXPECT_EQ(r.notice_line, "Cast failed: no route");
}

// A confirmed offer casts its pages to this computer when it is the only display, and waits for a
// choice, on the display remembered, when several are online; a dismissed offer is dropped.
TEST(CastRoom, AConfirmedOfferCastsOrWaitsForTheChoice) {
  CastRoomRun alone;
  alone.cast.cast_offer = CastOffer{1, std::nullopt, {cast_page("a"), cast_page("b")}, "label"};
  alone.run(cast_feature::cast_pending_confirm, msg::CastPendingConfirm());
  EXPECT_FALSE(alone.cast.cast_offer);
  ASSERT_EQ(alone.centre->casts.size(), 1u);
  EXPECT_EQ(alone.centre->casts[0].display, local_display_id());
  EXPECT_EQ(alone.centre->casts[0].content.pictures.size(), 2u);

  CastRoomRun several;
  several.centre->displays = {testing::display("d1", "One", DisplayKind::TvMain, true), testing::display("d2", "Two", DisplayKind::Pad, true),
                              testing::display("d3", "Off", DisplayKind::Pad, false)};
  several.cast.last_cast_display = "d2";
  several.cast.cast_offer = CastOffer{2, std::nullopt, {cast_page("a")}, "label"};
  several.run(cast_feature::cast_pending_confirm, msg::CastPendingConfirm());
  EXPECT_TRUE(several.centre->casts.empty());
  ASSERT_TRUE(several.cast.cast_choice);
  EXPECT_EQ(several.cast.cast_choice->selected, "d2");
  EXPECT_EQ(several.cast.cast_choice->targets.size(), 2u);

  CastRoomRun dismissed;
  dismissed.cast.cast_offer = CastOffer{3, std::nullopt, {cast_page("a")}, "label"};
  dismissed.run(cast_feature::cast_pending_dismiss, msg::CastPendingDismiss());
  EXPECT_FALSE(dismissed.cast.cast_offer);
  EXPECT_TRUE(dismissed.centre->casts.empty());
}

CastRemoteView remote_on(std::int32_t page, std::int32_t pages) {
  CastRemoteView v;
  v.session_id = "s1";
  v.page = page;
  v.pages = pages;
  return v;
}

// The remote's own view: zoom held to 1–6 (the pan goes back to the middle at 1), pan, reset, the
// ink being drawn and the switch between drawing and panning, which drops that ink.
TEST(CastRoom, TheRemoteViewZoomsPansAndInks) {
  struct Case {
    float asked;
    float zoom;
    bool pan_kept;
  };
  for (const Case c : {Case{0.5f, 1.0f, false}, Case{7.0f, 6.0f, true}, Case{2.5f, 2.5f, true},
                       Case{1.0f, 1.0f, false}, Case{std::nanf(""), 1.0f, false}}) {
    SCOPED_TRACE(c.asked);
    CastRoomRun r;
    r.cast.cast_remote = remote_on(1, 3);
    r.run(cast_feature::cast_remote_pan, msg::CastRemotePan(Point{12, -4}));
    r.run(cast_feature::cast_remote_zoom, msg::CastRemoteZoom(c.asked));
    EXPECT_EQ(r.cast.cast_remote->zoom, c.zoom);
    EXPECT_EQ(r.cast.cast_remote->pan, c.pan_kept ? (Point{12, -4}) : Point{});
  }
  CastRoomRun r;
  r.cast.cast_remote = remote_on(1, 3);
  r.run(cast_feature::cast_remote_zoom, msg::CastRemoteZoom(3.0f));
  r.run(cast_feature::cast_remote_pan, msg::CastRemotePan(Point{5, 5}));
  r.run(cast_feature::cast_remote_zoom_reset, msg::CastRemoteZoomReset());
  EXPECT_EQ(r.cast.cast_remote->zoom, 1.0f);
  EXPECT_EQ(r.cast.cast_remote->pan, Point{});
  r.run(cast_feature::cast_remote_annotate, msg::CastRemoteAnnotate(true));
  r.run(cast_feature::cast_remote_ink, msg::CastRemoteInk(std::vector<PointD>{{0.25, 0.5}, {0.75, 1.0}}));
  EXPECT_TRUE(r.cast.cast_remote->annotating);
  EXPECT_EQ(r.cast.cast_remote->ink, (std::vector<std::pair<double, double>>{{0.25, 0.5}, {0.75, 1.0}}));
  r.run(cast_feature::cast_remote_annotate, msg::CastRemoteAnnotate(false));
  EXPECT_FALSE(r.cast.cast_remote->annotating);
  EXPECT_TRUE(r.cast.cast_remote->ink.empty());
  EXPECT_TRUE(r.centre->requests.empty());
}

// Page steps stay within the deck (a deck of no pages counts as one page); each request reaches
// the session, the remote is reloaded from the stores and the cast centre refreshed.
TEST(CastRoom, TheRemoteStepsPagesWithinTheDeck) {
  struct Case {
    std::int32_t page, pages, delta, expected;
  };
  for (const Case c : {Case{1, 5, -1, 1}, Case{4, 5, 3, 5}, Case{3, 0, 1, 1}, Case{2, 5, 1, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.page << "/" << c.pages << " " << c.delta);
    CastRoomRun r;
    r.cast.cast_remote = remote_on(c.page, c.pages);
    r.centre->stored["s1"] = *r.cast.cast_remote;
    r.run(cast_feature::cast_remote_page_step, msg::CastRemotePageStep(c.delta));
    ASSERT_EQ(r.centre->requests.size(), 1u);
    EXPECT_EQ(std::get<RemoteGoToPage>(r.centre->requests[0].second).page, c.expected);
    EXPECT_EQ(r.cast.cast_remote->page, c.expected);
    EXPECT_EQ(r.centre->refreshes, 1);
  }
}

// The curtain flips what the store holds and keeps the remote's zoom; a page chip goes to its
// page; the end ends the session and closes the remote; without a remote none of them asks
// anything.
TEST(CastRoom, TheRemoteCurtainPageAndEnd) {
  CastRoomRun r;
  r.cast.cast_remote = remote_on(1, 4);
  r.cast.cast_remote->zoom = 2.0f;
  CastRemoteView stored = remote_on(1, 4);
  stored.strokes.push_back(cast::Stroke{.id = "k1", .session_id = "s1"});
  r.centre->stored["s1"] = stored;
  r.run(cast_feature::cast_remote_curtain, msg::CastRemoteCurtain());
  EXPECT_TRUE(r.cast.cast_remote->curtain);
  EXPECT_EQ(r.cast.cast_remote->zoom, 2.0f);
  ASSERT_EQ(r.cast.cast_remote->strokes.size(), 1u);
  r.run(cast_feature::cast_remote_curtain, msg::CastRemoteCurtain());
  EXPECT_FALSE(r.cast.cast_remote->curtain);
  r.run(cast_feature::cast_remote_page, msg::CastRemotePage(3));
  EXPECT_EQ(r.cast.cast_remote->page, 3);
  r.run(cast_feature::cast_remote_end, msg::CastRemoteEnd());
  EXPECT_FALSE(r.cast.cast_remote);
  ASSERT_EQ(r.centre->requests.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<RemoteEnd>(r.centre->requests[3].second));
  EXPECT_EQ(r.centre->refreshes, 4);

  const std::vector<std::pair<CastRoomHandler, Message>> without = {
      {cast_feature::cast_remote_zoom, msg::CastRemoteZoom(3.0f)},
      {cast_feature::cast_remote_page_step, msg::CastRemotePageStep(1)},
      {cast_feature::cast_remote_page, msg::CastRemotePage(2)},
      {cast_feature::cast_remote_curtain, msg::CastRemoteCurtain()},
      {cast_feature::cast_remote_end, msg::CastRemoteEnd()},
      {cast_feature::cast_remote_ink, msg::CastRemoteInk(std::vector<PointD>{{1, 1}})},
  };
  for (const auto& [handler, message] : without) {
    CastRoomRun none;
    none.run(handler, message);
    EXPECT_FALSE(none.cast.cast_remote);
    EXPECT_TRUE(none.centre->requests.empty());
    EXPECT_EQ(none.centre->refreshes, 0);
  }
}

}  // namespace
}  // namespace veknative::app
