// The prompt queue: its mirror in the real SQLite store across two runs of the App on one
// database, the attachments kept per queued item, the restore offer, and queue editing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <variant>

#include <sqlite3.h>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/texts.hpp"
#include "app/sessions/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "composer/queue_fixture.hpp"
#include "base/clock.hpp"
#include "protocol/helpers.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/palette.hpp"
#include "window_runtime.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;
namespace fs = std::filesystem;

using testing::commands_of;
using namespace queue_fixture;

// Looking at a session's queue, empty, makes no database; the first prompt queued (and its
// picture) makes it and is stored there, and an emptied queue is written to it.
TEST(PromptQueue, TheDatabaseIsMadeByTheFirstPromptItStoresNotByLooking) {
  Queue q;
  const fs::path file = q.h.root() / "queued-prompts.db";
  q.host(inbox({}));
  EXPECT_TRUE(q.app().composer.prompt_queue.checked_sessions.count("s1"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(q.app().queue_store.existing(), nullptr);
  EXPECT_TRUE(q.app().queue_store) << "a database not there yet is still the queue's";

  q.send("first", "IMG-ONE");
  EXPECT_FALSE(fs::exists(file)) << "sending stores nothing until the Host queues it";
  q.host(inbox({{"i1", "first", 1}}));
  ASSERT_TRUE(fs::exists(file));
  ASSERT_NE(q.app().queue_store.existing(), nullptr);
  const auto rows = queue_store::queue_store_load_session(*q.app().queue_store.existing(), "s1");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(ids(*rows), (std::vector<std::string>{"i1"}));
  q.host(inbox({}));
  EXPECT_TRUE(q.stored().empty());
}

TEST(PromptQueue, MirrorsEveryChangeAndRestoresWhatNeverWentOut) {
  testing::TempRoot keep;
  fs::path saved;
  {
    Queue q;
    q.host(inbox({}));  // the first view of the queue: nothing stored, the session is compared
    EXPECT_TRUE(q.app().composer.prompt_queue.checked_sessions.count("s1"));
    q.send("first", "IMG-ONE");
    q.send("second", "IMG-TWO");
    q.send("third");
    // The Host queues them; both images are bound to their own items, not by text alone.
    q.host(inbox({{"i1", "first", 1}, {"i2", "second", 1}, {"i3", "third"}}));
    EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"i1", "i2", "i3"}));
    EXPECT_TRUE(q.app().composer.prompt_queue.pending_payloads.empty());
    // i1 is delivered: the mirror follows and its payload is gone.
    q.host(inbox({{"i2", "second", 1}, {"i3", "third"}}));
    EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"i2", "i3"}));
    auto gone = queue_store::queue_store_take_payload(*q.app().queue_store.made(), queue_payload_key("s1", "i1"), "");
    EXPECT_FALSE(gone && *gone);
    saved = keep.path() / "saved.db";
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  // A second run on the same database, after the Host lost its queue.
  Queue q(saved);
  q.host(inbox({}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(q.app().composer.queue_restore_offer->session_label, "Refactor");
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"i2", "i3"}));
  EXPECT_FALSE(q.app().composer.prompt_queue.checked_sessions.count("s1"));

  // The stored attachments are taken out on the blocking pool first: nothing is sent before, and
  // a decline meanwhile changes nothing.
  auto load = q.h.dispatch(msg::QueueRestoreAccept());
  EXPECT_TRUE(commands_of<cmd::SendPrompt>(q.h.take_commands()).empty());
  q.h.deliver(msg::QueueRestoreDecline());
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  for (const auto& m : q.h.runner.run(load)) q.h.deliver(m);
  auto sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, "second");
  ASSERT_EQ(sent[0].images.size(), 1u);
  EXPECT_EQ(sent[0].images[0].data_base64, protocol::base64_encode("IMG-TWO"));
  EXPECT_EQ(sent[1].text, "third");
  EXPECT_TRUE(sent[1].images.empty());
  EXPECT_FALSE(sent[0].steer);
  EXPECT_FALSE(q.app().composer.queue_restore_offer);
  // The rows and their attachments stay until the Host takes each prompt.
  EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"i2", "i3"}));
  for (const auto& s : sent) q.host(ev::PromptAccepted{"s1", s.request_id});
  EXPECT_TRUE(q.stored().empty());
  auto taken = queue_store::queue_store_take_payload(*q.app().queue_store.made(), queue_payload_key("s1", "i2"), "");
  EXPECT_FALSE(taken && *taken);
}

// The database a run leaves with "one" and "two" queued for s1, copied to `keep`.
fs::path saved_queue_of_two(const testing::TempRoot& keep) {
  Queue q;
  q.host(inbox({}));
  q.host(inbox({{"a", "one"}, {"b", "two"}}));
  const fs::path saved = keep.path() / "saved.db";
  EXPECT_EQ(checkpoint(q.app()), 0);
  fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  return saved;
}

TEST(PromptQueue, StoredRowsStillQueuedRaiseNoOfferAndDeclineForgetsThem) {
  testing::TempRoot keep;
  const fs::path saved = saved_queue_of_two(keep);
  {
    Queue q(saved);
    q.host(inbox({{"a", "one"}, {"b", "two"}}));
    EXPECT_FALSE(q.app().composer.queue_restore_offer);
    EXPECT_TRUE(q.app().composer.prompt_queue.checked_sessions.count("s1"));
  }
  Queue q(saved);
  q.host(inbox({{"b", "two"}}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"a"}));
  // Another session's queue is not compared while the offer is shown, and not overwritten.
  q.host(inbox({}, "s2"));
  q.h.deliver(msg::QueueRestoreDecline());
  EXPECT_TRUE(q.h.take_commands().empty() ||
              commands_of<cmd::SendPrompt>(q.h.take_commands()).empty());
  EXPECT_FALSE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"b"}));
}

// Prompts kept across a restart that the Host ran meanwhile are in the session's records: a prompt
// of the records takes the row whose request it names, whatever its text or time; one naming
// another request takes none. Until the records are in, nothing is offered; a prompt the Host takes
// while the offer is shown leaves it, and Enter sends only what the Host has nowhere.
TEST(PromptQueue, PromptsTheHostRanWhileTheWindowWasAwayAreNotOfferedAgain) {
  testing::TempRoot keep;
  const fs::path saved = keep.path() / "saved.db";
  double kept_at = 0;
  {
    Queue q;
    q.host(inbox({}));
    q.host(inbox({{"b", "ran under its request", 0, "req-b"},
                  {"c", "never ran", 0, "req-c"},
                  {"d", "ran under its request, an hour off", 0, "req-d"},
                  {"e", "queued under a request", 0, "req-e"}}));
    const auto rows = q.stored();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].request_id, std::optional<std::string>("req-b"));
    kept_at = static_cast<double>(rows[0].updated_at);
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  Queue q(saved, {}, false);
  q.host(inbox({}));
  EXPECT_FALSE(q.app().composer.queue_restore_offer) << "offered before the session's records came";
  q.host(records_of({{"the user edited it in the queue", kept_at + 2000, "req-b"},
                     {"ran under its request, an hour off", kept_at - 3600000, "req-d"},
                     {"queued under a request", kept_at + 3000, "req-other"}}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"c", "e"}));
  EXPECT_FALSE(q.app().composer.queue_restore_offer->maybe_sent);

  vek::wire::SessionWireEvent live = prompt_record({"never ran, edited", kept_at + 4000, "req-c"}, 5);
  q.host(ev::Event{"s1", std::move(live)});
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"e"}));

  q.h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::Enter, ""}, 0, ""})));
  auto sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "queued under a request");
}

// The Host names no request in its queue, but its records name the window's: the rows keep the
// request ids the window sent, and a Host whose clock is a minute off (either way) or that ran the
// prompts long after they were queued has them taken by those ids: nothing is offered.
TEST(PromptQueue, RowsKeepTheWindowsOwnRequestIdsAndNoClockIsCompared) {
  for (const double skew : {-60000.0, 60000.0, 3600000.0}) {
    SCOPED_TRACE(skew);
    testing::TempRoot keep;
    const fs::path saved = keep.path() / "saved.db";
    std::vector<std::string> requests;
    double kept_at = 0;
    {
      Queue q;
      q.host(inbox({}));
      q.send("first");
      q.send("second");
      for (const auto& c : commands_of<cmd::SendPrompt>(q.h.take_commands())) requests.push_back(c.request_id.value_or(""));
      q.host(inbox({{"a", "first"}, {"b", "second"}}));
      const auto rows = q.stored();
      ASSERT_EQ(rows.size(), 2u);
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(rows[0].request_id, std::optional<std::string>(requests[0]));
      EXPECT_EQ(rows[1].request_id, std::optional<std::string>(requests[1]));
      kept_at = static_cast<double>(rows[0].updated_at);
      ASSERT_EQ(checkpoint(q.app()), 0);
      fs::copy_file(q.h.root() / "queued-prompts.db", saved);
    }
    Queue q(saved, {}, false);
    q.host(inbox({}));
    q.host(records_of({{"first", kept_at + skew, requests[0]}, {"second", kept_at + skew + 1, requests[1]}}));
    EXPECT_FALSE(q.app().composer.queue_restore_offer) << "a prompt the Host ran is offered again";
    EXPECT_TRUE(q.app().composer.prompt_queue.checked_sessions.count("s1"));
  }
}

// More records followed the prompts after the quit than the snapshot carries: nothing is offered
// until older pages reach back to when the prompts were queued; then only the prompt the Host ran
// nowhere is.
TEST(PromptQueue, OlderRecordsArePagedAsFarAsTheKeptRowsNeed) {
  testing::TempRoot keep;
  const fs::path saved = keep.path() / "saved.db";
  {
    Queue q;  // the window held the session's records up to seq 0: none
    q.host(records_of({{"before", 1, "req-0"}}));
    q.host(inbox({}));
    q.host(inbox({{"a", "one", 0, "req-a"}, {"b", "two", 0, "req-b"}, {"c", "three", 0, "req-c"}}));
    ASSERT_EQ(q.stored().size(), 3u);
    EXPECT_EQ(q.stored()[0].after_seq, 1u);
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  Queue q(saved, {}, false);
  q.host(inbox({}));
  // The Host ran "one" and "two" (seq 2 and 3), then 30 more records: the snapshot carries the last 25.
  protocol::SessionSnapshot s;
  s.session_id = "s1";
  s.has_more = true;
  for (int seq = 9; seq <= 33; ++seq) s.records.push_back(prompt_record({"later", 0, "req-later-" + std::to_string(seq)}, seq));
  q.host(ev::Snapshot{std::move(s)});
  EXPECT_FALSE(q.app().composer.queue_restore_offer) << "offered before the records reached back";
  auto pages = commands_of<cmd::LoadPage>(q.h.take_commands());
  ASSERT_EQ(pages.size(), 1u) << "no older page asked for";
  EXPECT_EQ(pages[0].before_seq, std::optional<double>(9));
  std::vector<vek::wire::SessionWireEvent> older;
  older.push_back(prompt_record({"before", 1, "req-0"}, 1));
  older.push_back(prompt_record({"one", 2, "req-a"}, 2));
  older.push_back(prompt_record({"two", 3, "req-b"}, 3));
  for (int seq = 4; seq <= 8; ++seq) older.push_back(prompt_record({"later", 0, "req-x-" + std::to_string(seq)}, seq));
  q.host(ev::PageLoaded{"s1", std::move(older), false});
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"c"}));
}

// "Queue them again" keeps the rows and their attachments until the Host takes each prompt: the one
// it takes goes from the store; the one it refuses is offered again at once and stays stored, its
// picture with it, for this offer and the next start.
TEST(PromptQueue, QueueThemAgainKeepsWhatTheHostDoesNotTake) {
  testing::TempRoot keep;
  const fs::path saved = keep.path() / "saved.db";
  {
    Queue q;
    q.host(inbox({}));
    q.send("first", "IMG-ONE");
    q.send("second");
    q.host(inbox({{"i1", "first", 1}, {"i2", "second"}}));
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  Queue q(saved);
  q.host(inbox({}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  auto load = q.h.dispatch(msg::QueueRestoreAccept());
  for (const auto& m : q.h.runner.run(load)) q.h.deliver(m);
  auto sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].images.size(), 1u);
  EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"i1", "i2"})) << "the rows went before the Host answered";

  q.host(ev::PromptAccepted{"s1", sent[1].request_id});
  q.host(ev::Error{"session/prompt", "session/busy", "the session is busy", sent[0].request_id.value_or("")});
  EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"i1"}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer) << "the refused prompt is not offered again";
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"i1"}));
  auto picture = queue_store::queue_store_read_payload(*q.app().queue_store.made(), queue_payload_key("s1", "i1"), "");
  ASSERT_TRUE(picture && *picture) << "the refused prompt's picture is lost";
  ASSERT_EQ((*picture)->images.size(), 1u);
  EXPECT_EQ((*picture)->images[0].data_base64, protocol::base64_encode("IMG-ONE"));
}

// A prompt queued again whose answer was lost is settled by the Host's records: one they do not
// name is offered again, and the notice that waited for them goes, since no composer sent it.
TEST(PromptQueue, AQueuedAgainPromptWhoseAnswerWasLostLeavesNoWaitingWordsOnceSettled) {
  testing::TempRoot keep;
  const fs::path saved = keep.path() / "saved.db";
  {
    Queue q;
    q.host(inbox({}));
    q.host(inbox({{"i1", "first", 0, "req-1"}, {"i2", "second", 0, "req-2"}}));
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  Queue q(saved);
  q.host(inbox({}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  auto load = q.h.dispatch(msg::QueueRestoreAccept());
  for (const auto& m : q.h.runner.run(load)) q.h.deliver(m);
  auto sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
  ASSERT_EQ(sent.size(), 2u);
  q.host(ev::PromptAccepted{"s1", sent[1].request_id});
  q.host(ev::Error{"session/prompt", "transport", "connection reset", sent[0].request_id.value_or(""),
                   protocol::RpcFailure::AnswerLost});
  q.host(records_of({{"second", 1, sent[1].request_id.value_or("")}}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer) << "the prompt the Host did not take is not offered again";
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"i1"}));
  const auto& notice = q.app().composer.composer_notice;
  EXPECT_FALSE(notice && (notice->key == ui::text_key::AnswerLostWaiting || notice->key == ui::text_key::ConnectionWentBeforeAnswer))
      << "the composer still waits for records that have told";
}

// Queued again, a prompt goes under a request of its own, which its kept row takes: when the
// window quits before the Host answered, the next start finds that request in the Host's records
// and offers the prompt no more.
TEST(PromptQueue, APromptQueuedAgainThatTheHostTookIsNotOfferedAfterAQuit) {
  testing::TempRoot keep;
  const fs::path first = keep.path() / "first.db", second = keep.path() / "second.db";
  {
    Queue q;
    q.host(inbox({}));
    q.host(inbox({{"a", "one", 0, "req-a"}}));
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", first);
  }
  std::string resent;
  {
    Queue q(first);
    q.host(inbox({}));
    ASSERT_TRUE(q.app().composer.queue_restore_offer);
    auto load = q.h.dispatch(msg::QueueRestoreAccept());
    for (const auto& m : q.h.runner.run(load)) q.h.deliver(m);
    auto sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
    ASSERT_EQ(sent.size(), 1u);
    resent = sent[0].request_id.value_or("");
    ASSERT_FALSE(resent.empty());
    EXPECT_NE(resent, "req-a");
    ASSERT_EQ(checkpoint(q.app()), 0);  // the window quits before the Host answers
    fs::copy_file(q.h.root() / "queued-prompts.db", second);
  }
  Queue q(second, {}, false);
  q.host(inbox({}));
  q.host(records_of({{"one", 0, resent}}));
  EXPECT_FALSE(q.app().composer.queue_restore_offer) << "a prompt the Host took when it was queued again is offered again";
}

// Prompts queued again whose answers had not come when the window quit: the Host ran one and
// queued the other as an item of its own, each under the request it was sent again with. The next
// start knows both taken by those requests and offers neither; one the Host has nowhere is
// offered, once.
TEST(PromptQueue, APromptQueuedAgainIsKnownAfterAQuitByTheRequestItWentWith) {
  testing::TempRoot keep;
  const fs::path saved = keep.path() / "saved.db";
  const fs::path resent = keep.path() / "resent.db";
  {
    Queue q;
    q.host(inbox({}));
    q.host(inbox({{"i1", "first", 0, "req-1"}, {"i2", "second", 0, "req-2"}, {"i3", "third", 0, "req-3"}}));
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  std::vector<cmd::SendPrompt> sent;
  {
    Queue q(saved);
    q.host(inbox({}));
    ASSERT_TRUE(q.app().composer.queue_restore_offer);
    auto load = q.h.dispatch(msg::QueueRestoreAccept());
    for (const auto& m : q.h.runner.run(load)) q.h.deliver(m);
    sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
    ASSERT_EQ(sent.size(), 3u);
    // The Host lists the second under a new item; the window quits before any answer comes.
    q.host(inbox({{"n2", "second", 0, sent[1].request_id.value_or("")}}));
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", resent);
  }
  Queue q(resent, {}, false);
  q.host(inbox({{"n2", "second", 0, sent[1].request_id.value_or("")}}));
  q.host(records_of({{"first", 1, sent[0].request_id.value_or("")}}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"i3"}))
      << "a prompt the Host took when it was queued again is offered again";
}

// Every prompt kept was taken by the Host: nothing is offered, and the store follows the Host's
// queue at once.
TEST(PromptQueue, AQueueTheHostRanWholeRaisesNoOffer) {
  testing::TempRoot keep;
  const fs::path saved = keep.path() / "saved.db";
  {
    Queue q;
    q.host(inbox({}));
    q.host(inbox({{"a", "one", 0, "req-a"}, {"b", "two", 0, "req-b"}}));
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", saved);
  }
  Queue q(saved);
  const double now = static_cast<double>(base::unix_ms_now());
  q.host(records_of({{"one", now, "req-a"}, {"two", now + 1, "req-b"}}));
  q.host(inbox({{"n", "new"}}));
  EXPECT_FALSE(q.app().composer.queue_restore_offer);
  EXPECT_TRUE(q.app().composer.prompt_queue.checked_sessions.count("s1"));
  EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"n"}));
}

// A Host that names no request anywhere cannot say whether it ran the kept prompts: the offer
// says they may have been sent, and its default (Enter) keeps them rather than sending them.
TEST(PromptQueue, AnOfferTheRecordsCannotSettleSaysSoAndSendsNothingByDefault) {
  testing::TempRoot keep;
  const fs::path saved = saved_queue_of_two(keep);
  Queue q(saved);
  q.host(records_of({{"one", 0, ""}, {"two", 1, ""}}));
  q.host(inbox({}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  EXPECT_TRUE(q.app().composer.queue_restore_offer->maybe_sent);
  q.h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::Enter, ""}, 0, ""})));
  EXPECT_TRUE(commands_of<cmd::SendPrompt>(q.h.take_commands()).empty()) << "the default sent prompts that may have run";
  EXPECT_FALSE(q.app().composer.queue_restore_offer);
  EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"a", "b"})) << "the prompts are not kept";
}

// Enter on the offer presses its default, "Queue them again", as in every dialog.
TEST(PromptQueue, EnterOnTheRestoreOfferQueuesThemAgain) {
  testing::TempRoot keep;
  Queue q(saved_queue_of_two(keep));
  q.host(inbox({{"b", "two"}}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer);
  q.h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::Enter, ""}, 0, ""})));
  EXPECT_FALSE(q.app().composer.queue_restore_offer) << "Enter left the offer open";
  auto sent = commands_of<cmd::SendPrompt>(q.h.take_commands());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "one");
}

// Escape on the offer puts it away for now: nothing is sent or dropped, the left-overs stay stored
// ahead of the session's queue as it changes, this run does not offer them again, and the next
// start does.
TEST(PromptQueue, EscapeOnTheRestoreOfferKeepsTheQueueForTheNextStart) {
  testing::TempRoot keep;
  fs::path again;
  {
    Queue q(saved_queue_of_two(keep));
    q.host(inbox({{"b", "two"}}));
    ASSERT_TRUE(q.app().composer.queue_restore_offer);
    q.h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::Escape, ""}, 0, ""})));
    EXPECT_FALSE(q.app().composer.queue_restore_offer) << "Escape left the offer open";
    EXPECT_TRUE(commands_of<cmd::SendPrompt>(q.h.take_commands()).empty());
    EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"a", "b"}));
    q.host(inbox({{"b", "two"}, {"c", "three"}}));
    EXPECT_FALSE(q.app().composer.queue_restore_offer) << "offered again in the same run";
    EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"a", "b", "c"}));
    q.host(inbox({{"c", "three"}}));
    EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"a", "c"}));
    again = keep.path() / "again.db";
    ASSERT_EQ(checkpoint(q.app()), 0);
    fs::copy_file(q.h.root() / "queued-prompts.db", again);
  }
  Queue q(again);
  q.host(inbox({{"c", "three"}}));
  ASSERT_TRUE(q.app().composer.queue_restore_offer) << "the next start did not offer the prompts again";
  EXPECT_EQ(ids(q.app().composer.queue_restore_offer->items), (std::vector<std::string>{"a"}));
}

// The offer in the window's own runtime: Tab brings the keyboard to its buttons, a ring that stands
// out against the card shows where it is (in both appearances), and Enter presses the focused
// button ("Discard" here), not the card's default.
TEST(PromptQueue, TabShowsTheFocusedButtonOfTheOfferAndEnterPressesIt) {
  testing::offscreen_gui();
  for (int appearance : {1, 0}) {
    testing::TempRoot keep;
    Queue q(saved_queue_of_two(keep));
    q.app().appearance = appearance;
    q.host(inbox({{"b", "two"}}));
    ASSERT_TRUE(q.app().composer.queue_restore_offer);
    testing::WindowRuntime window(q.h);
    auto key = [&](toolkit::NamedKey named, std::uint32_t mods = 0) { window.key(named, mods); };
    const QImage plain = window.render();
    key(toolkit::NamedKey::Tab);  // "Discard", the card's first button
    const QImage ringed = window.render();
    testing::save_artefact(ringed, "focus_ring", appearance == 1 ? "restore_offer_light" : "restore_offer_dark");
    const auto& p = ui::palette_for(appearance == 1);
    int changed = 0;
    float best = 0;
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x) {
        if (plain.pixel(x, y) == ringed.pixel(x, y)) continue;
        ++changed;
        const QColor c = ringed.pixelColor(x, y);
        best = std::max(best, ui::contrast_ratio(toolkit::Color::rgb8(c.red(), c.green(), c.blue()), p.surface));
      }
    EXPECT_GT(changed, 200) << "Tab showed no focus on the offer (appearance " << appearance << ")";
    EXPECT_GE(best, 3.f) << "the ring does not stand out against the card (appearance " << appearance << ")";

    key(toolkit::NamedKey::Tab);  // "Queue them again"
    key(toolkit::NamedKey::Tab, toolkit::kShift);  // back to "Discard"
    key(toolkit::NamedKey::Enter);
    EXPECT_FALSE(q.app().composer.queue_restore_offer) << "Enter did not press the focused button";
    EXPECT_TRUE(commands_of<cmd::SendPrompt>(q.h.take_commands()).empty()) << "Enter took the default instead";
    EXPECT_TRUE(window.until([&] { return !q.app().composer.prompt_queue.dirty.count("s1"); }));
    EXPECT_EQ(ids(q.stored()), (std::vector<std::string>{"b"}));
  }
}

// The editing row's Cancel and Save are the form buttons of the settings dialogs: Save has the dark
// label on the accent fill, Cancel the sunken fill (not the row's white surface) with a border.
TEST(QueueEditing, TheEditingRowHasTheFormButtonsOfTheDialogs) {
  testing::offscreen_gui();
  Queue q;
  q.app().appearance = 1;
  q.host(inbox({{"A", "a"}, {"B", "b"}}));
  q.h.deliver(msg::QueueEditOpen("B"));
  ASSERT_TRUE(q.app().composer.queue_editor);
  testing::WindowRuntime window(q.h);
  toolkit::DrawnTextCollector drawn;
  const QImage image = window.render();
  std::optional<toolkit::Rect> save, cancel;
  for (const auto& l : drawn.lines()) {
    if (l.text == "Save") save = l.bounds;
    if (l.text == "Cancel") cancel = l.bounds;
  }
  ASSERT_TRUE(save && cancel);
  const float sx = float(image.width()) / 1000.f;  // device pixels per logical pixel
  auto at = [&](float x, float y) { return image.pixelColor(int(x * sx), int(y * sx)); };
  int dark = 0;
  for (float y = save->y; y < save->y + save->height; y += 0.5f)
    for (float x = save->x; x < save->x + save->width; x += 0.5f) {
      const QColor c = at(x, y);
      dark += c.red() < 90 && c.green() < 90 && c.blue() < 90;
    }
  EXPECT_GT(dark, 10) << "Save's label is not the dark one on the accent";
  const QColor fill = at(cancel->x - 5, cancel->y + cancel->height / 2);
  const auto& p = ui::palette_for(true);
  EXPECT_EQ(fill.rgb(), QColor::fromRgbF(p.sunken.r, p.sunken.g, p.sunken.b).rgb()) << fill.name().toStdString();
}

TEST(QueueEditing, ChangesOneAtATimeAndMovesByDrag) {
  Queue q;
  q.host(inbox({{"A", "a"}, {"B", "b"}, {"C", "c"}}));
  q.h.deliver(msg::QueueDragStart("A"));
  q.h.deliver(msg::QueueDragOver(1));
  q.h.deliver(msg::QueueDragDrop());
  auto moves = commands_of<cmd::UpdateQueue>(q.h.take_commands());
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].item_id, "A");
  EXPECT_EQ(moves[0].action.kind, protocol::QueueItemAction::Kind::Move);
  EXPECT_EQ(moves[0].action.before, "C");

  // While that change is in flight, nothing else is sent.
  q.h.deliver(msg::QueueItemRemove("B"));
  EXPECT_TRUE(q.h.take_commands().empty());
  EXPECT_EQ(q.app().session_model.status_line, std::string(ui::ui_text_en(ui::text_key::WaitQueueChangeIn)));
  // A late failure of an earlier change (of a session left since) is told and ends nothing.
  q.host(ev::Error{"session/updateQueue", "queue/missing", "gone", "Z"});
  EXPECT_EQ(q.app().composer.queue_update_in_flight, std::optional<std::string>("A"));
  EXPECT_EQ(q.app().session_model.status_line, "session/updateQueue: gone");
  q.host(ev::Error{"session/updateQueue", "queue/busy", "try again", "A"});  // its own ends it
  EXPECT_FALSE(q.app().composer.queue_update_in_flight);
  q.host(ev::QueueUpdated{"s1", "A"});
  EXPECT_FALSE(q.app().composer.queue_update_in_flight);
  EXPECT_EQ(commands_of<cmd::LoadProjections>(q.h.take_commands()).size(), 1u);

  // C dragged past the end is already last: nothing is sent.
  q.h.deliver(msg::QueueDragStart("C"));
  q.h.deliver(msg::QueueDragOver(5));
  q.h.deliver(msg::QueueDragDrop());
  EXPECT_TRUE(q.h.take_commands().empty());

  q.h.deliver(msg::QueueEditOpen("B"));
  ASSERT_TRUE(q.app().composer.queue_editor);
  EXPECT_EQ(q.app().composer.queue_editor->editor.text(), "b");
  q.app().composer.queue_editor->editor.set_text("   ");
  q.h.deliver(msg::QueueEditSave());
  EXPECT_EQ(q.app().session_model.status_line, std::string(ui::ui_text_en(ui::text_key::WriteSomeTextBefore)));
  q.app().composer.queue_editor->editor.set_text(" new b ");
  q.h.deliver(msg::QueueEditSave());
  auto edits = commands_of<cmd::UpdateQueue>(q.h.take_commands());
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].action.text, "new b");
  // Another client removes B: the open edit closes at the next event.
  q.host(inbox({{"A", "a"}, {"C", "c"}}));
  EXPECT_FALSE(q.app().composer.queue_editor);
  EXPECT_FALSE(q.app().composer.queue_update_in_flight);
}

}  // namespace
}  // namespace veknative::app
