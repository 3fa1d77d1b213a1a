// The cast handlers on a room of standalone records with a cast service that records what reaches
// it: the record and the notice line after a message, and the casts made.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace veknative::app
