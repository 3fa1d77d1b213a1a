// The transcript's item handlers on a room of standalone records: the record and the preferences
// after a message, and the Host commands, status texts and messages put into the sink.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/transcript/handlers.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using ItemsRoomHandler = toolkit::Task (*)(transcript::ItemsRoom&, Context&, Message&);

struct ItemsRoomRun {
  TranscriptSlice transcript;
  model::SessionModel host;
  UiPrefs prefs;
  bool host_open = true;
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  toolkit::Task run(ItemsRoomHandler handler, Message message) {
    transcript::ItemsRoom room{transcript, host, prefs, host_open};
    Context context{facts, ask, services, effects, overlay};
    return handler(room, context, message);
  }
  // The status line once the App carried the effects out.
  std::string status() const {
    const auto* pending = effects.last_status();
    return pending ? pending->render(facts.language) : host.status_line;
  }
};

// Paging without an open session, and answers for a request that is not pending, send nothing
// and leave the status line and the cards' answers as they were.
TEST(ItemsRoom, MessagesForStateThatIsNotThereDoNothing) {
  struct Case {
    const char* name;
    ItemsRoomHandler handler;
    Message message;
  };
  const std::vector<Case> cases = {
      {"load older", transcript::transcript_load_older, msg::TranscriptLoadOlder()},
      {"approve", transcript::approval_decide, msg::ApprovalDecide(ApprovalChoice{"r1", "c1", true})},
      {"reject", transcript::approval_decide, msg::ApprovalDecide(ApprovalChoice{"r1", "c1", false})},
      {"submit", transcript::question_submit, msg::QuestionSubmit(QuestionTarget{"r1", "c1"})},
      {"go to", transcript::question_go_to, msg::QuestionGoTo(QuestionStep{"r1", 1})},
      {"option", transcript::question_option_toggle, msg::QuestionOptionToggle(QuestionOption{"r1", "yes", 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemsRoomRun r;
    r.host.selected_session_id = "s1";
    r.host.status_line = "idle";
    r.run(c.handler, c.message);
    EXPECT_TRUE(r.effects.effects().empty());
    EXPECT_EQ(r.status(), "idle");
    EXPECT_TRUE(r.transcript.question_answers.empty());
    EXPECT_TRUE(r.transcript.question_index.empty());
  }
  // Without the Host an approval is not sent and says why.
  ItemsRoomRun offline;
  offline.host_open = false;
  offline.run(transcript::approval_decide, msg::ApprovalDecide(ApprovalChoice{"r1", "c1", true}));
  EXPECT_TRUE(offline.effects.host_commands().empty());
  EXPECT_TRUE(offline.effects.posted().empty());
  EXPECT_EQ(offline.status(), "not sent: the Host is not connected; the approval is still waiting");
}

// A decision on a pending approval is sent once, with the current events stream's client id, and
// the App is asked to make the card wait for the Host; a second decision while it waits sends
// nothing.
TEST(ItemsRoom, ADecisionIsSentOnceWithTheCurrentStreamsId) {
  struct Case {
    bool approve;
    const char* decision;
    const char* status;
  };
  for (const auto& c : {Case{true, "allowed-once", "approved"}, Case{false, "rejected", "rejected"}}) {
    SCOPED_TRACE(c.decision);
    ItemsRoomRun r;
    model::PendingApproval approval;
    approval.event_id = "r1";
    approval.client_id = "c-old";
    r.host.approvals.push_back(approval);
    r.host.events_client_id = "c-now";
    r.run(transcript::approval_decide, msg::ApprovalDecide(ApprovalChoice{"r1", "c-old", c.approve}));
    ASSERT_EQ(r.effects.effects().size(), 3u);  // the card's wait, the answer, the status
    const auto* sent = testing::command_at<protocol::cmd::AnswerEvent>(r.effects, 1);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->client_id, "c-now");
    EXPECT_EQ(sent->event_id, "r1");
    EXPECT_EQ(sent->outcome, (nlohmann::json{{"kind", "result"}, {"value", c.decision}}));
    const auto* wait = testing::posted_at(r.effects, 0);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(*wait, msg::CardAnswerBegin(CardAnswer{"r1", c.decision}));
    EXPECT_FALSE(r.host.approvals[0].answering);  // the App's to change
    EXPECT_EQ(r.status(), c.status);

    // Once the card waits, another decision puts nothing in.
    ASSERT_TRUE(model::begin_answer(r.host, "r1", c.decision));
    (void)r.effects.take();
    r.run(transcript::approval_decide, msg::ApprovalDecide(ApprovalChoice{"r1", "c-old", !c.approve}));
    EXPECT_TRUE(r.effects.effects().empty());
    EXPECT_TRUE(r.host.approvals[0].answering);
  }
}

// Showing more grows the limit by 200 without wrapping around; the reset brings it back to 200.
TEST(ItemsRoom, ShowMoreGrowsTheLimitUpToTheMaximum) {
  ItemsRoomRun r;
  r.run(transcript::transcript_show_more, msg::TranscriptShowMore());
  r.run(transcript::transcript_show_more, msg::TranscriptShowMore());
  EXPECT_EQ(r.prefs.transcript_item_limit, 600u);
  r.prefs.transcript_item_limit = std::numeric_limits<std::uint64_t>::max() - 100;
  r.run(transcript::transcript_show_more, msg::TranscriptShowMore());
  EXPECT_EQ(r.prefs.transcript_item_limit, std::numeric_limits<std::uint64_t>::max());
  r.run(transcript::transcript_limit_reset, msg::TranscriptLimitReset());
  EXPECT_EQ(r.prefs.transcript_item_limit, 200u);
  EXPECT_TRUE(r.effects.effects().empty());
}

// Hover ends only for the hovered item, expanding toggles, and a copy of a blank message says so
// instead of writing the clipboard.
TEST(ItemsRoom, HoverExpandAndCopy) {
  ItemsRoomRun r;
  r.run(transcript::transcript_item_hovered, msg::TranscriptItemHovered(7));
  r.run(transcript::transcript_item_unhovered, msg::TranscriptItemUnhovered(8));
  EXPECT_EQ(r.transcript.hovered_item, 7u);
  r.run(transcript::transcript_item_unhovered, msg::TranscriptItemUnhovered(7));
  EXPECT_FALSE(r.transcript.hovered_item);

  r.run(transcript::transcript_item_expand_toggled, msg::TranscriptItemExpandToggled(3));
  r.run(transcript::transcript_item_expand_toggled, msg::TranscriptItemExpandToggled(4));
  r.run(transcript::transcript_item_expand_toggled, msg::TranscriptItemExpandToggled(3));
  EXPECT_EQ(r.transcript.expanded_items, (std::set<std::uint64_t>{4}));

  EXPECT_TRUE(r.run(transcript::message_copy, msg::MessageCopy(" \n\t")).empty());
  EXPECT_EQ(r.status(), "this message has no text to copy");
  EXPECT_FALSE(r.run(transcript::message_copy, msg::MessageCopy("hello")).empty());
  EXPECT_EQ(r.status(), "message copied");
  EXPECT_TRUE(r.effects.host_commands().empty());
  EXPECT_TRUE(r.effects.posted().empty());
}

}  // namespace
}  // namespace veknative::app
