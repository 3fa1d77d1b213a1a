// Pending approvals and questions across drops and restarts of the Host: the real client against a
// fake Host that holds them open and sends them again on every new events stream, with the events
// folded into the session model as the application folds them.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/session_model.hpp"
#include "protocol/client_fixture.hpp"

namespace veknative::protocol::testing {
namespace {

using fakes::FakeHost;
using fakes::HeldInteraction;
using fakes::RpcReply;
using nlohmann::json;

HeldInteraction approval() {
  return {"approval/request", "ap-1", "s1", json{{"toolName", "bash"}, {"reason", "run `ls`"}}};
}

HeldInteraction question() {
  return {"user-questions/request", "qu-1", "s1",
          json{{"questions", {{{"id", "q1"}, {"question", "Which one?"}, {"options", {{{"label", "A"}}, {{"label", "B"}}}}}}}}};
}

// The client's events folded into one session model.
struct Folded {
  explicit Folded(ClientRun& r) : run(r) {}
  ClientRun& run;
  model::SessionModel model;
  std::vector<ev::EventAnswered> verdicts;
  int doubled = 0;  // folds after which some interaction had two cards
  int emits = 0;

  // Folds events until `done` holds; false when the time is up first.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      auto event = run.client.events.recv_for(deadline - now);
      if (!event) {
        if (run.client.events.is_finished()) return false;
        continue;
      }
      if (const auto* v = std::get_if<ev::EventAnswered>(&*event)) verdicts.push_back(*v);
      emits += std::holds_alternative<ev::Emit>(*event) ? 1 : 0;
      model::apply_host_event(model, std::move(*event));
      if (model.approvals.size() > 1 || model.questions.size() > 1) ++doubled;
    }
    return true;
  }

  // Each held interaction has its one card, and each card the live stream's client id.
  bool shows_once(const std::vector<std::string>& event_ids, const std::string& client) const {
    if (client.empty() || model.approvals.size() + model.questions.size() != event_ids.size()) return false;
    for (const auto& id : event_ids) {
      int cards = 0;
      for (const auto& a : model.approvals) cards += a.event_id == id && a.client_id == client;
      for (const auto& q : model.questions) cards += q.event_id == id && q.client_id == client;
      if (cards != 1) return false;
    }
    return model.events_client_id == client;
  }

  // Waits for the stream after `before` to have shown every held interaction once.
  bool settled(FakeHost& host, const std::string& before, const std::vector<std::string>& event_ids) {
    return until([&] {
      const std::string now = host.events_client_id();
      return now != before && shows_once(event_ids, now);
    });
  }

  // Answers as the application does: the events stream's current client id, one answer at a time.
  bool answer(std::string_view event_id, json value) {
    auto client = model::begin_answer(model, event_id);
    if (!client) return false;
    return run.client.send(cmd::AnswerEvent{*client, std::string(event_id), json{{"kind", "result"}, {"value", std::move(value)}}});
  }
};

TEST(HostInteractions, NoPendingInteractionIsLostOrDoubledAcrossDropsAndRestarts) {
  FakeHost host;
  host.hold_interaction(approval());
  host.hold_interaction(question());
  ClientRun run(host);
  run.start();
  Folded f(run);
  const std::vector<std::string> both{"ap-1", "qu-1"};
  ASSERT_TRUE(f.settled(host, "", both));

  std::size_t refused = 0, refusals_kept = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::string before = host.events_client_id();
    if (cycle % 2 == 0) {
      host.drop_mux();  // mid-approval
    } else {
      ASSERT_TRUE(host.restart(std::chrono::milliseconds(cycle % 3)));  // mid-question
    }
    // Every fifth time the user answers in the gap, still holding the old stream's client id: the
    // Host never takes it, and the card stays with the reason.
    const bool answers = cycle % 5 == 0;
    const std::string target = cycle % 10 == 0 ? "ap-1" : "qu-1";
    if (answers) {
      ASSERT_TRUE(f.answer(target, cycle % 10 == 0 ? json("allowed-once") : json({{"answers", json::array()}})));
      ++refused;
    }
    ASSERT_TRUE(f.until([&] { return f.verdicts.size() == refused; }));
    ASSERT_TRUE(f.settled(host, before, both));
    if (answers) {
      const auto& verdict = f.verdicts.back();
      EXPECT_FALSE(verdict.accepted);
      EXPECT_EQ(verdict.event_id, target);
      const auto& card_refusal =
          target == "ap-1" ? f.model.approvals.front().refusal : f.model.questions.front().refusal;
      // The answer is not sent, or the Host refuses the old stream's client id, and the card keeps
      // the reason. An answer that meets a restarted Host before the client signed in again gets an
      // HTTP error status, which is no answer of the Host's: the card claims no refusal then (its
      // reply counts as lost).
      if (verdict.code.starts_with("transport failure for ")) {
        EXPECT_FALSE(card_refusal.has_value()) << verdict.code << ": " << verdict.message;
      } else {
        ++refusals_kept;
        EXPECT_TRUE(card_refusal.has_value());
      }
    }
    EXPECT_EQ(host.held_interactions().size(), 2u);
  }
  EXPECT_EQ(f.doubled, 0);
  EXPECT_GT(refusals_kept, refused / 2) << "the race with a restart is the rare case";
  EXPECT_TRUE(host.taken_answers().empty());

  // The final answers carry the live stream's client id and are taken.
  ASSERT_TRUE(f.answer("ap-1", "allowed-once"));
  ASSERT_TRUE(f.answer("qu-1", json{{"answers", {{{"id", "q1"}, {"selected", {"B"}}}}}}));
  ASSERT_TRUE(f.until([&] { return f.model.approvals.empty() && f.model.questions.empty(); }));
  ASSERT_EQ(f.verdicts.size(), refused + 2);
  EXPECT_TRUE(f.verdicts[refused].accepted);
  EXPECT_TRUE(f.verdicts[refused + 1].accepted);
  const auto taken = host.taken_answers();
  ASSERT_EQ(taken.size(), 2u);
  for (const auto& t : taken) EXPECT_EQ(t["clientId"], host.events_client_id());
  EXPECT_EQ(taken[0]["eventId"], "ap-1");
  EXPECT_EQ(taken[1]["eventId"], "qu-1");
  EXPECT_TRUE(host.held_interactions().empty());
  EXPECT_EQ(f.doubled, 0);
}

// A Host that repeats itself, withdraws what it never asked and refuses with a code nobody knows:
// one card, a reason on it, and the next answer goes through.
TEST(HostInteractions, RepeatedWaterfallsStrayCancelsAndUnknownRefusals) {
  FakeHost host;
  host.hold_interaction(approval());
  ClientRun run(host);
  run.start();
  Folded f(run);
  ASSERT_TRUE(f.settled(host, "", {"ap-1"}));
  const auto events = host.wait_for_open("$events");
  ASSERT_TRUE(events);

  for (int i = 0; i < 10; ++i) host.hold_interaction(approval());  // the same waterfall ten times more
  host.send_item(*events, {{"type", "cancel"}, {"eventId", "never-asked"}});
  host.send_item(*events, {{"type", "cancel"}});
  host.send_item(*events, {{"type", "emit"}, {"event", "marker"}});
  ASSERT_TRUE(f.until([&] { return f.emits == 1; }));  // everything before the marker is folded
  EXPECT_EQ(f.model.approvals.size(), 1u);
  EXPECT_EQ(f.doubled, 0);

  host.queue_rpc("$events/result", RpcReply::error("strange/code", "not today"));
  ASSERT_TRUE(f.answer("ap-1", "rejected"));
  EXPECT_FALSE(f.answer("ap-1", "rejected"));  // one answer at a time
  ASSERT_TRUE(f.until([&] { return f.verdicts.size() == 1; }));
  EXPECT_FALSE(f.verdicts[0].accepted);
  ASSERT_EQ(f.model.approvals.size(), 1u);
  const auto& card = f.model.approvals[0];
  EXPECT_FALSE(card.answering);
  ASSERT_TRUE(card.refusal);
  EXPECT_EQ(model::refusal_line("Host refused", "$events/result", card.refusal->code, card.refusal->message),
            "Host refused $events/result [strange/code]: not today");

  ASSERT_TRUE(f.answer("ap-1", "rejected"));
  ASSERT_TRUE(f.until([&] { return f.verdicts.size() == 2; }));
  EXPECT_TRUE(f.verdicts[1].accepted);
  EXPECT_TRUE(f.model.approvals.empty());
  ASSERT_EQ(host.taken_answers().size(), 1u);
  EXPECT_EQ(host.taken_answers()[0]["outcome"], json({{"kind", "result"}, {"value", "rejected"}}));
}

}  // namespace
}  // namespace veknative::protocol::testing
