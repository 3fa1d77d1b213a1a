// The cast handlers on a room of standalone records with a cast service that records what reaches
// it: the record and the notice line after a message, and the casts made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/cast/actions.hpp"
#include "app/cast/artifact.hpp"
#include "app/cast/handlers.hpp"
#include "app/cast/pages.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/payloads.hpp"
#include "app/core/services.hpp"
#include "app/kit/layers.hpp"
#include "model/session_model.hpp"
#include "cast/fake_cast.hpp"
#include "png_bytes.hpp"
#include "slice_run.hpp"
#include "temp_folder.hpp"

namespace veknative::app {
namespace {

using CastRoomHandler = toolkit::Task (*)(cast_feature::CastRoom&, Context&, Message&);

using RecordingCastCentre = testing::FakeCast;
using testing::display;

struct CastRoomRun {
  CastSlice cast;
  std::optional<NoticeText> notice_line;
  model::SessionModel sessions;
  std::shared_ptr<RecordingCastCentre> centre = std::make_shared<RecordingCastCentre>();
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  CastRoomRun() { services.cast = centre; }
  // The window's notice as the view words it in English.
  std::optional<std::string> notice() const {
    return notice_line ? std::optional(notice_line->render(ui::UiLanguage::English)) : std::nullopt;
  }
  std::vector<std::string> stores;  // the lanes of the store writes asked, in order
  std::size_t carried = 0;           // the effects whose store writes ran
  void run(CastRoomHandler handler, Message message) {
    {
      cast_feature::CastRoom room{cast, notice_line, sessions};
      Context context{facts, ask, services, effects, overlay};
      handler(room, context, message);
    }
    // The store writes run as their lane runs them, after the handler, and their answers come
    // back to the feature.
    while (carried < effects.effects().size()) {
      const auto* write = std::get_if<effect::StoreWrite>(&effects.effects()[carried++]);
      if (!write) continue;
      stores.push_back(write->store);
      Message answer = write->answer(write->write());
      const MessageKind k = answer.kind();
      run(k == kind::CastStrokeWritten    ? cast_feature::cast_stroke_written
          : k == kind::CastGrantOpened    ? cast_feature::cast_grant_opened
          : k == kind::CastFilesStored    ? cast_feature::cast_files_stored
          : k == kind::CastSignInApproved ? cast_feature::cast_sign_in_approved
                                          : cast_feature::cast_store_written,
          std::move(answer));
    }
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
    EXPECT_EQ(r.notice(), c.notice);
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
  EXPECT_EQ(r.notice(), "Cast failed: no route");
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
    r.centre->own = "s1";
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
  r.centre->own = "s1";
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
  // The end is written on the sessions' lane; the page is read at once and once it landed.
  EXPECT_EQ(r.stores.back(), cast_feature::kSessionsStore);
  EXPECT_EQ(r.centre->refreshes, 5);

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

// The pen: a tap stores nothing but ends the ink; a stroke reaches the store and the remote shows
// the stored strokes; a refusal shows on the remote; undo takes the newest stroke (and with none
// asks nothing of the store); clear empties the page.
TEST(CastRoom, TheRemotePenStoresUndoesAndClears) {
  CastRoomRun r;
  r.cast.cast_remote = remote_on(2, 4);
  r.cast.cast_remote->ink = {{0.1, 0.1}};
  r.centre->stored["s1"] = remote_on(2, 4);
  r.centre->own = "s1";
  r.run(cast_feature::cast_remote_stroke, msg::CastRemoteStroke(std::vector<PointD>{{0.1, 0.1}}));
  EXPECT_TRUE(r.cast.cast_remote->ink.empty());
  r.run(cast_feature::cast_remote_undo, msg::CastRemoteUndo());
  EXPECT_TRUE(r.centre->calls.empty());

  r.cast.cast_remote->ink = {{0.1, 0.1}, {0.2, 0.2}};
  r.cast.cast_remote->zoom = 2.0f;
  r.run(cast_feature::cast_remote_stroke, msg::CastRemoteStroke(std::vector<PointD>{{0.1, 0.1}, {0.2, 0.2}}));
  r.run(cast_feature::cast_remote_stroke, msg::CastRemoteStroke(std::vector<PointD>{{0.3, 0.3}, {0.4, 0.4}, {0.5, 0.5}}));
  EXPECT_EQ(r.centre->calls, (std::vector<std::string>{"stroke s1 2 2", "stroke s1 2 3"}));
  ASSERT_EQ(r.cast.cast_remote->strokes.size(), 2u);
  EXPECT_TRUE(r.cast.cast_remote->ink.empty());
  EXPECT_EQ(r.cast.cast_remote->zoom, 2.0f);  // the remote's own view stays
  EXPECT_FALSE(r.cast.cast_remote->annotation_error);

  r.centre->stroke_failure = "此页的标注已满";
  r.run(cast_feature::cast_remote_stroke, msg::CastRemoteStroke(std::vector<PointD>{{0.3, 0.3}, {0.4, 0.4}}));
  EXPECT_EQ(r.cast.cast_remote->annotation_error, "此页的标注已满");
  EXPECT_EQ(r.cast.cast_remote->strokes.size(), 2u);

  const std::string newest = r.cast.cast_remote->strokes.back().id;
  r.run(cast_feature::cast_remote_undo, msg::CastRemoteUndo());
  EXPECT_EQ(r.centre->calls.back(), "undo s1 " + newest);
  EXPECT_EQ(r.cast.cast_remote->strokes.size(), 1u);
  r.cast.cast_remote->ink = {{0.9, 0.9}};
  r.run(cast_feature::cast_remote_clear, msg::CastRemoteClear());
  EXPECT_EQ(r.centre->calls.back(), "clear s1 2");
  EXPECT_TRUE(r.cast.cast_remote->strokes.empty());
  EXPECT_TRUE(r.cast.cast_remote->ink.empty());
}

// The refresh: the page's copy of the stores with the window's mode; the remote opens on the
// session this window casts, keeps its own view while it is the same session, and closes when the
// window casts nothing live.
TEST(CastRoom, TheRefreshOpensAndClosesTheRemote) {
  CastRoomRun r;
  r.cast.cast_service_mode = 1;
  r.centre->snapshot.locked_refusals = 3;
  r.run(cast_feature::cast_centre_refresh, msg::CastCentreRefresh());
  ASSERT_TRUE(r.cast.cast_snapshot);
  EXPECT_EQ(r.cast.cast_snapshot->service_mode, 1);
  EXPECT_EQ(r.cast.cast_snapshot->locked_refusals, 3u);
  EXPECT_FALSE(r.cast.cast_remote);

  r.centre->stored["s1"] = remote_on(1, 3);
  r.centre->own = "s1";
  r.run(cast_feature::cast_centre_refresh, msg::CastCentreRefresh());
  ASSERT_TRUE(r.cast.cast_remote);
  EXPECT_EQ(r.cast.cast_remote->session_id, "s1");
  r.cast.cast_remote->zoom = 3.0f;
  r.cast.cast_remote->annotating = true;
  r.centre->stored["s1"].page = 3;
  r.run(cast_feature::cast_centre_refresh, msg::CastCentreRefresh());
  EXPECT_EQ(r.cast.cast_remote->page, 3);
  EXPECT_EQ(r.cast.cast_remote->zoom, 3.0f);
  EXPECT_TRUE(r.cast.cast_remote->annotating);
  // Another cast of the window starts the remote afresh.
  r.centre->stored["s2"] = remote_on(1, 2);
  r.centre->stored["s2"].session_id = "s2";
  r.centre->own = "s2";
  r.run(cast_feature::cast_centre_refresh, msg::CastCentreRefresh());
  EXPECT_EQ(r.cast.cast_remote->session_id, "s2");
  EXPECT_EQ(r.cast.cast_remote->zoom, 1.0f);
  r.centre->stored.erase("s2");  // ended elsewhere
  r.run(cast_feature::cast_centre_refresh, msg::CastCentreRefresh());
  EXPECT_FALSE(r.cast.cast_remote);
}

// The centre's own controls reach the service and refresh the page: ending another session, or
// the window's own (which also closes the remote), grants, the locked screen's pass; a grant of a
// display of this computer opens the standby receiver (the device id and its "/" must match), and
// its failure shows in the notice line.
TEST(CastRoom, TheCentresControls) {
  const std::string local = local_display_id();
  const std::string device = local.substr(0, local.find('/'));
  CastRoomRun r;
  r.centre->stored["s1"] = remote_on(1, 3);
  r.centre->own = "s1";
  r.run(cast_feature::cast_centre_refresh, msg::CastCentreRefresh());
  ASSERT_TRUE(r.cast.cast_remote);
  r.run(cast_feature::cast_session_end, msg::CastSessionEnd("other"));
  EXPECT_TRUE(r.cast.cast_remote);
  r.run(cast_feature::cast_session_end, msg::CastSessionEnd("s1"));
  EXPECT_FALSE(r.cast.cast_remote);
  ASSERT_EQ(r.centre->requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RemoteEnd>(r.centre->requests[0].second));
  r.run(cast_feature::cast_grant_open, msg::CastGrantOpen(device + "2/main"));
  r.run(cast_feature::cast_grant_open, msg::CastGrantOpen(device + "/main"));
  r.run(cast_feature::cast_grant_revoke, msg::CastGrantRevoke("g1"));
  r.run(cast_feature::cast_allow_while_locked, msg::CastAllowWhileLocked());
  EXPECT_EQ(r.centre->calls, (std::vector<std::string>{"end other", "grant " + device + "2/main", "grant " + device + "/main",
                                                       "standby " + device + "/main", "revoke g1", "allow"}));
  EXPECT_EQ(r.centre->refreshes, 8);
  EXPECT_FALSE(r.notice_line);
  // Each change of a store is written on that store's lane, never in the handler: the other
  // session's end and the window's own, then the grants.
  EXPECT_EQ(r.stores, (std::vector<std::string>{cast_feature::kSessionsStore, cast_feature::kSessionsStore,
                                                cast_feature::kGrantsStore, cast_feature::kGrantsStore,
                                                cast_feature::kGrantsStore}));
  r.centre->standby_failure = "spawn failed";
  r.run(cast_feature::cast_grant_open, msg::CastGrantOpen(device + "/ext"));
  EXPECT_EQ(r.notice(), "Could not open the cast window: spawn failed");
  // A program replaced since it started is worded for the user.
  r.centre->standby_failure = std::string(kReceiverProgramReplaced);
  r.run(cast_feature::cast_grant_open, msg::CastGrantOpen(device + "/ext"));
  EXPECT_EQ(r.notice(),
            "Could not open the cast window: The program file was rebuilt or replaced; restart the application before casting");
  EXPECT_TRUE(cast_feature::is_own_display("pc/main", "pc/main"));
  EXPECT_FALSE(cast_feature::is_own_display("pc", "pc/main"));
  EXPECT_FALSE(cast_feature::is_own_display("pc2/main", "pc/main"));
}

// A change of a store that could not be made is told in the window's notice line, where the
// user asked for it, and the page is read again as the stores stand.
TEST(CastRoom, AStoreChangeThatFailsIsToldInTheNoticeLine) {
  const std::string local = local_display_id();
  const std::string device = local.substr(0, local.find('/'));
  using Control = std::pair<CastRoomHandler, Message>;
  for (const auto& [handler, message] : {Control{cast_feature::cast_grant_open, msg::CastGrantOpen(device + "2/main")},
                                         Control{cast_feature::cast_grant_revoke, msg::CastGrantRevoke("g1")},
                                         Control{cast_feature::cast_session_end, msg::CastSessionEnd("other")}}) {
    CastRoomRun r;
    r.centre->store_failure = "write grants.json: No space left on device";
    Message asked = message;
    r.run(handler, asked);
    EXPECT_EQ(r.notice(), "The change could not be saved: write grants.json: No space left on device")
        << message_kind_name(message.kind());
    EXPECT_EQ(r.centre->refreshes, 1);
  }
}

// The session's pictures offered to cast become the offer's pages in order: bytes as they came
// (their format read from them), a picture file read from this computer, one that cannot be read
// left out; at most 50 of them; with none there is nothing to cast.
TEST(CastRoom, OfferedPicturesBecomeTheOffersPages) {
  const vektest::TempFolder dir("vek-cast-offer-");
  const std::string png = vektest::png_bytes(3, 2, Qt::red);
  std::ofstream(dir / "file.gif", std::ios::binary) << png;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end());
  CastRoomRun r;
  r.run(cast_feature::cast_pictures_offer,
        msg::CastPicturesOffer(std::vector<CastPicture>{{"sent", bytes, std::nullopt},
                                                        {"gone", nullptr, (dir / "gone.png").string()},
                                                        {"file", nullptr, (dir / "file.gif").string()}}));
  ASSERT_TRUE(r.cast.cast_offer);
  const auto& pages = r.cast.cast_offer->pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].label, "sent");
  EXPECT_EQ(pages[0].format, "png");
  EXPECT_EQ(pages[0].image, bytes);
  EXPECT_EQ(pages[1].label, "file");
  EXPECT_EQ(pages[1].format, "gif");  // by the file's extension
  ASSERT_TRUE(pages[1].image);
  EXPECT_EQ(pages[1].image->size(), png.size());
  EXPECT_FALSE(r.notice_line);

  r.run(cast_feature::cast_pictures_offer, msg::CastPicturesOffer(std::vector<CastPicture>(60, {"p", bytes, std::nullopt})));
  EXPECT_EQ(r.cast.cast_offer->pages.size(), 50u);

  CastRoomRun none;
  none.run(cast_feature::cast_pictures_offer, msg::CastPicturesOffer({}));
  EXPECT_FALSE(none.cast.cast_offer);
  EXPECT_EQ(none.notice(), "No picture to cast here");
}

// Page steps stay within 1..pages (a deck of no pages counts as one); indexes wrap both ways.
// Picture files load whole with their format by extension (any other reads as png) and their
// size when the header tells; a file that is not a picture still loads; a missing one is an error
// naming it.
TEST(CastPages, StepsWrapsAndPictureFiles) {
  using cast_feature::step_cast_page;
  using cast_feature::wrap_index;
  EXPECT_EQ(step_cast_page(1, -1, 10), 1);
  EXPECT_EQ(step_cast_page(10, 1, 10), 10);
  EXPECT_EQ(step_cast_page(3, 1, 0), 1);
  EXPECT_EQ(step_cast_page(4, 3, 5), 5);
  EXPECT_EQ(step_cast_page(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(wrap_index(-1, 4), 3);
  EXPECT_EQ(wrap_index(4, 4), 0);
  EXPECT_EQ(wrap_index(-9, 4), 3);

  const vektest::TempFolder dir("vek-cast-pages-");
  const std::string png = vektest::png_bytes(3, 2, Qt::red);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* format;
    std::optional<std::uint32_t> width;
  };
  for (const Case& c : {Case{"shot.JPEG", png, "jpeg", 3}, Case{"shot.bmp", png, "png", 3}, Case{"shot", png, "png", 3},
                        Case{"notes.gif", "not a picture", "gif", std::nullopt}, Case{"a.WebP", "", "webp", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto file = cast_feature::load_picture_file(write(c.name, c.bytes));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, c.name);
    EXPECT_EQ(file->format, c.format);
    EXPECT_EQ(file->bytes.size(), c.bytes.size());
    EXPECT_EQ(file->width, c.width);
    EXPECT_EQ(file->height, c.width ? std::optional<std::uint32_t>(2) : std::nullopt);
  }
  auto missing = cast_feature::load_picture_file(dir / "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "read " + (dir / "gone.png").string());
  EXPECT_FALSE(missing.error().causes.empty());
  EXPECT_FALSE(cast_feature::load_picture_file(dir));  // a folder is no picture file
}

// The artifact card's texts: sizes by 1024 with one decimal, the digest's first 12 characters, the
// location row only when it is not blank; links form-encoded under a public base without its
// trailing slashes, else under the program's own scheme.
TEST(CastArtifact, CardTextAndLink) {
  using cast_feature::artifact_size_text;
  EXPECT_EQ(artifact_size_text(1023), "1023 B");
  EXPECT_EQ(artifact_size_text(1024), "1.0 KB");
  EXPECT_EQ(artifact_size_text(1572864), "1.5 MB");
  EXPECT_EQ(artifact_size_text(5ull << 40), "5120.0 GB");
  EXPECT_EQ(cast_feature::artifact_card_markdown("app.bin", 2048, "0123456789abcdef", "  /out/app.bin "),
            "## 构建产物\n\n**app.bin**\n\n| 项 | 值 |\n|---|---|\n| 大小 | 2.0 KB |\n| SHA-256 | `0123456789ab…` |\n"
            "| 位置 | `/out/app.bin` |\n\n> 这个产物没有可视内容，投屏只显示它的身份信息。\n");
  EXPECT_EQ(cast_feature::artifact_card_markdown("x", 1, "ab", " \t").find("位置"), std::string::npos);
  EXPECT_EQ(cast_feature::artifact_link(std::string(" http://pc:8080// "), "C:\\my dir/a_b.txt"),
            "http://pc:8080/api/file?path=C%3A%5Cmy+dir%2Fa_b.txt");
  EXPECT_EQ(cast_feature::artifact_link(std::nullopt, "/tmp/é"), "veknative://artifact?path=%2Ftmp%2F%C3%A9");
  EXPECT_EQ(cast_feature::artifact_link(std::string("  "), "a"), "veknative://artifact?path=a");
}

}  // namespace
}  // namespace veknative::app
