// The tick's pumps (guest room, global shortcuts, change summary) and media requests, the start-up
// files pane and models page, the Host's file and attachment replies, and the picture list and
// viewer — headless against the fake Host link.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/git/state.hpp"
#include "app/models/state.hpp"
#include "app/pictures/state.hpp"
#include "app/window/state.hpp"
#include "app/files/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/core/messages.hpp"
#include "app/export/messages.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/pictures/pictures.hpp"
#include "app/export/reply_exporter.hpp"
#include "png_bytes.hpp"
#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "log_capture.hpp"
#include "model/transcript.hpp"
#include "core/media_window.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using Names = std::vector<std::string>;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;
using namespace std::chrono_literals;

using testing::commands_of;
using testing::FakeClipboard;
using testing::image;
using testing::media_reply;
using testing::media_user;
using Window = testing::MediaWindow;

// ---- guest room and global shortcuts ----

collab::RoomSocketEvent frame(std::string json) {
  return collab::RoomSocketEvent{collab::RoomSocketEvent::Kind::Text, std::move(json), std::nullopt};
}

TEST(RoomSocketEvents, BuildTheRoomAndADisconnectDropsTheSocket) {
  Window w;
  using K = collab::RoomSocketEvent::Kind;
  auto deliver = [&](collab::RoomSocketEvent e) { w.h.deliver(msg::RoomSocketReported(std::move(e))); };
  w.app().collab_rooms.room.notice = "stale";
  w.app().collab_rooms.closed_notice = NoticeText("closed before");
  deliver({K::Connected, "", std::nullopt});
  EXPECT_FALSE(w.app().collab_rooms.room.notice);
  EXPECT_FALSE(w.app().collab_rooms.closed_notice);
  for (const char* f : {R"({"type":"snapshot","items":[{"seq":1,"role":"user","kind":"text","text":"a"},
                                            {"seq":5,"role":"assistant","kind":"text","text":"b"}],
                "busy":true,"queue":[{},{}]})",
                        R"({"type":"upsert","item":{"seq":5,"role":"assistant","kind":"text","text":"b2"}})",
                        R"({"type":"upsert","item":{"seq":3,"role":"user","kind":"text","text":"c"}})",
                        R"({"type":"delta","text":"so far"})",
                        R"({"type":"question","id":"q1","title":"Which?","options":["x","y"],"multi":false})",
                        R"({"type":"question","id":"q1","title":"Which now?","options":["x"]})", "not json"})
    deliver(frame(f));
  const auto& room = w.app().collab_rooms.room;
  ASSERT_EQ(room.items.size(), 3u);  // replaced in place, then kept in order
  EXPECT_EQ(room.items[0].seq, 1u);
  EXPECT_EQ(room.items[1].seq, 3u);
  EXPECT_EQ(room.items[2].text, "b2");
  EXPECT_EQ(room.live_text, "so far");
  EXPECT_TRUE(room.busy);
  EXPECT_EQ(room.queue, 2u);
  ASSERT_EQ(room.questions.size(), 1u);
  EXPECT_EQ(room.questions[0].title, "Which now?");

  // Not busy any more: the live text goes. A close without a reason is told in the window's
  // language (of the moment) and lets go of the socket.
  deliver(frame(R"({"type":"status","busy":false,"queue":[]})"));
  EXPECT_EQ(room.live_text, "");
  EXPECT_FALSE(room.busy);
  deliver({K::Closed, "", std::nullopt});
  const auto& closed = w.app().collab_rooms.closed_notice;
  EXPECT_EQ(testing::worded_in(closed), "collaboration room disconnected");
  EXPECT_EQ(testing::worded_in(closed, UiLanguage::Chinese), "协作房间已断开");
  EXPECT_FALSE(room.notice);
  EXPECT_FALSE(w.app().collab_rooms.guest_connection);
  deliver({K::Closed, "", std::string("room closed by owner")});
  EXPECT_EQ(testing::worded_in(closed, UiLanguage::Chinese), "room closed by owner");
}

class ScriptedShortcuts : public ShortcutEvents {
 public:
  std::deque<ShortcutEvent> queue;
  void set_waker(std::function<void()>) override {}
  std::optional<ShortcutEvent> try_next() override {
    if (queue.empty()) return std::nullopt;
    auto e = std::move(queue.front());
    queue.pop_front();
    return e;
  }
};

TEST(TickPumps, GlobalShortcutPressesErrorsAndCapture) {
  Window w;
  auto events = std::make_shared<ScriptedShortcuts>();
  w.app().settings.shortcut_events = events;
  // A press returns its screenshot task at once; the next press waits for the next tick.
  events->queue = {shortcut_event::Registered{}, shortcut_event::Pressed{1}, shortcut_event::Pressed{0}};
  auto task = w.h.dispatch(msg::Tick());
  EXPECT_TRUE(w.app().settings.shortcuts_registered);
  EXPECT_TRUE(w.app().composer.screenshot_busy);  // the all-displays capture started
  EXPECT_EQ(events->queue.size(), 1u);

  // While the settings capture a chord, a press is dropped, not kept.
  w.app().composer.screenshot_busy = false;
  w.app().settings.shortcut_capture_slot = 0;
  w.h.dispatch(msg::Tick());
  EXPECT_TRUE(events->queue.empty());
  EXPECT_FALSE(w.app().composer.screenshot_busy);

  events->queue = {shortcut_event::Failed{std::string(200, 'e')}};
  w.h.dispatch(msg::Tick());
  EXPECT_EQ(w.app().settings.shortcut_error, std::optional<std::string>(std::string(200, 'e')));
  EXPECT_EQ(w.status(), "global shortcuts unavailable: " + std::string(160, 'e') + "…");
}

class PushingGit : public GitInfo {
 public:
  std::vector<GitJob> jobs;
  toolkit::Task job_task(GitJob job) override {
    jobs.push_back(std::move(job));
    return toolkit::Task::done(msg::Tick());
  }
};

TEST(TickPumps, ChangeSummaryStartsOrCancelsTheWaitingPush) {
  struct Row {
    protocol::HostEvent answer;
    std::string status;
    bool pushes;
  };
  std::vector<Row> rows = {
      {ev::Error{"llm/complete", "E", std::string(200, 'x'), "c-1"},
       "AI change summary failed; push cancelled: " + std::string(180, 'x') + "…", false},
      {ev::Completion{"  \n", "c-1"}, "the AI summary was empty; push cancelled", false},
      {ev::Completion{"\u3000\u00a0\n", "c-1"}, "the AI summary was empty; push cancelled", false},
      {ev::Completion{" Fix the parser\n", "c-1"}, "AI summary copied; pushing…", true},
  };
  for (auto& row : rows) {
    Window w;
    auto git = std::make_shared<PushingGit>();
    auto clip = std::make_shared<FakeClipboard>();
    w.app().services.git = git;
    w.app().window.clipboard = clip;
    w.app().git.pending_push = PendingPush{"/repo", "main", true};
    w.app().git.branch_op = GitOpKind::Summary;
    w.app().completions.waiting = {{"c-1", "git-summary"}};
    w.h.inject(std::move(row.answer));
    auto task = w.h.dispatch(msg::Tick());
    EXPECT_EQ(w.status(), row.status);
    if (row.status.starts_with("AI change summary failed")) {
      // Under the composer, one line of what became of the push; the model's reason is the panel's.
      ASSERT_TRUE(w.app().window.status_notice);
      EXPECT_EQ(w.app().window.status_notice->text.render(ui::kEnglish), "Nothing was pushed: the AI change summary failed.");
    }
    EXPECT_FALSE(w.app().settings.completion_result);  // the answer went to the push, not the completion
    EXPECT_FALSE(w.app().git.pending_push);
    EXPECT_EQ(git->jobs.size(), row.pushes ? 1u : 0u);
    EXPECT_EQ(w.app().git.branch_op, row.pushes ? std::optional(GitOpKind::Push) : std::nullopt);
    if (row.pushes) {
      EXPECT_EQ(git->jobs[0].op, GitOpKind::Push);
      EXPECT_EQ(git->jobs[0].dir, "/repo");
      EXPECT_EQ(git->jobs[0].branch, "main");
      EXPECT_TRUE(git->jobs[0].is_current);
      EXPECT_FALSE(git->jobs[0].password);
      EXPECT_EQ(clip->written, Names{"Fix the parser"});
      EXPECT_EQ(w.app().git.push_summary, std::optional<std::string>("Fix the parser"));
      EXPECT_FALSE(task.empty());
    }
  }
  // A completion nobody of git asked for is the settings' own, even while a push waits.
  Window w;
  w.app().git.pending_push = PendingPush{"/repo", "main", true};
  w.app().git.branch_op = GitOpKind::Summary;
  w.h.inject(ev::Completion{"A title"});
  w.h.dispatch(msg::Tick());
  EXPECT_EQ(w.app().settings.completion_result, (CompletionResult{"A title", false}));
  EXPECT_TRUE(w.app().git.pending_push);
}

// Two completions on their way at once: each answer goes to the request whose id it carries, in
// whatever order the answers come back, and a failure goes to its own request too.
TEST(TickPumps, CompletionAnswersGoToTheRequestThatAskedWhateverTheirOrder) {
  const std::string diagnosis =
      R"({"cause":"The remote wants a token","explanation":"Type it.","steps":[],"commands":[],"needs_credentials":true,"suggest_ssh":false,"needs_upstream":false})";
  for (const bool summary_fails : {false, true}) {
    Window w;
    auto git = std::make_shared<PushingGit>();
    auto clip = std::make_shared<FakeClipboard>();
    w.app().services.git = git;
    w.app().window.clipboard = clip;
    w.app().git.pending_push = PendingPush{"/repo", "main", true};
    w.app().git.branch_op = GitOpKind::Summary;
    GitFailureDialog dialog;
    dialog.diagnosis_pending = true;
    w.app().git.git_failure_dialog = dialog;
    w.app().git.diagnosis_serial = 3;
    w.h.take_commands();
    w.app().carry_out({effect::Completion{"git-summary", cmd::Complete{"p", "m", "diff", 700}},
                       effect::Completion{"git-diagnosis:3", cmd::Complete{"p", "m", "failure", 900}}},
                      toolkit::Task::none());
    const auto asked = commands_of<cmd::Complete>(w.h.take_commands());
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_NE(asked[0].request_id, asked[1].request_id);
    // The later request is answered first.
    w.h.inject(ev::Completion{diagnosis, asked[1].request_id});
    if (summary_fails) w.h.inject(ev::Error{"llm/complete", "E", "model offline", asked[0].request_id});
    else w.h.inject(ev::Completion{" Fix the parser\n", asked[0].request_id});
    w.h.dispatch(msg::Tick());
    ASSERT_TRUE(w.app().git.git_failure_dialog);
    ASSERT_TRUE(w.app().git.git_failure_dialog->ai_help);
    EXPECT_EQ(w.app().git.git_failure_dialog->ai_help->title, "The remote wants a token");
    EXPECT_FALSE(w.app().settings.completion_result);  // neither answer was taken for the settings' own
    EXPECT_TRUE(w.app().completions.waiting.empty());
    if (summary_fails) {
      EXPECT_EQ(w.status(), "AI change summary failed; push cancelled: model offline");
      EXPECT_TRUE(git->jobs.empty());
    } else {
      EXPECT_EQ(clip->written, Names{"Fix the parser"});
      ASSERT_EQ(git->jobs.size(), 1u);
      EXPECT_EQ(git->jobs[0].op, GitOpKind::Push);
    }
  }
}

// An answer goes to the feature registered for its request's purpose: an answer or a failure for a
// purpose no feature registered for is logged and dropped, given neither to the settings' completion
// result nor to git's waiting push, and never folded.
TEST(TickPumps, AnAnswerForAPurposeNoFeatureRegisteredIsLoggedAndDropped) {
  for (const bool failed : {false, true}) {
    Window w;
    w.app().git.pending_push = PendingPush{"/repo", "main", true};
    w.app().git.branch_op = GitOpKind::Summary;
    w.h.take_commands();
    w.app().carry_out({effect::Completion{"nobody:7", cmd::Complete{"p", "m", "text", 100}}}, toolkit::Task::none());
    const auto asked = commands_of<cmd::Complete>(w.h.take_commands());
    ASSERT_EQ(asked.size(), 1u);
    const auto revision = w.app().session_model.revision;
    vektest::LogCapture log({"VEKNative::app"});
    if (failed) w.h.inject(ev::Error{"llm/complete", "E", "model offline", asked[0].request_id});
    else w.h.inject(ev::Completion{"A title", asked[0].request_id});
    w.h.dispatch(msg::Tick());
    EXPECT_NE(log.text().find("\"nobody:7\" has no feature registered for it"), std::string::npos) << failed;
    EXPECT_TRUE(w.app().completions.waiting.empty());
    EXPECT_FALSE(w.app().settings.completion_result);
    EXPECT_TRUE(w.app().git.pending_push);
    EXPECT_EQ(w.app().session_model.revision, revision);
  }
}

// ---- media requests ----

TEST(MediaRequests, AttachmentsAndLinkedPicturesAreAskedForOncePerSession) {
  Window w;
  w.open({media_user(1, "look", {image("a1"), image("a2")}),
          media_reply(2, "![x](./shots/a.png?x=1#top)\n\n![web](https://example.com/b.png)\n\n![doc](notes.txt)",
                {image("a1")}),
          media_user(3, "again", {image("a2")})});
  w.h.tick();
  auto sent = w.h.take_commands();
  auto loads = commands_of<cmd::LoadAttachment>(sent);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].attachment.attachment_id, "a1");
  EXPECT_EQ(loads[1].attachment.attachment_id, "a2");
  EXPECT_EQ(loads[0].session_id, "s1");
  auto files = commands_of<cmd::FetchFile>(sent);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "/w/shots/a.png");

  // Nothing twice, also after the scan interval; an attachment that arrived is not asked for.
  w.h.clock->advance(500ms);
  w.h.tick();
  EXPECT_TRUE(commands_of<cmd::LoadAttachment>(w.h.take_commands()).empty());

  // A new reply's picture waits for the scan interval.
  auto items = w.app().session_model.open_session->items;
  items.push_back(media_reply(4, "![c](file:///tmp/c%20d.webp)"));
  w.open(items);
  w.h.clock->advance(100ms);
  w.h.tick();
  EXPECT_TRUE(commands_of<cmd::FetchFile>(w.h.take_commands()).empty());
  w.h.clock->advance(400ms);
  w.h.tick();
  files = commands_of<cmd::FetchFile>(w.h.take_commands());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "/tmp/c d.webp");

  // Another session: everything of the first may be asked for again when it comes back.
  // (the session caches follow the selection).
  w.app().session_model.selected_session_id = "s2";
  ++w.app().session_model.revision;
  w.h.tick();
  w.open(items);
  ++w.app().session_model.revision;
  w.h.tick();
  EXPECT_EQ(commands_of<cmd::LoadAttachment>(w.h.take_commands()).size(), 2u);
}

// A long session asks only for the pictures of the items within reach of the view: the page shown
// (the last 200 rows, or the page the scrubber chose), or on the virtual road the rows on screen
// with a screen above and below them; scrolling brings the next ones.
TEST(MediaRequests, OnlyThePicturesWithinReachOfTheViewAreAskedFor) {
  Window w;
  std::vector<vek::wire::TranscriptEntry> items;
  for (std::uint64_t i = 1; i <= 1000; i += 2) {
    items.push_back(media_user(i, "look", {image("a" + std::to_string(i))}));
    items.push_back(media_reply(i + 1, fmt::format("![p](./shots/p{}.png)", i + 1)));
  }
  const auto asked = [&] {
    auto sent = w.h.take_commands();
    std::set<std::uint64_t> seqs;
    for (const auto& load : commands_of<cmd::LoadAttachment>(sent)) seqs.insert(std::stoull(load.attachment.attachment_id.substr(1)));
    for (const auto& file : commands_of<cmd::FetchFile>(sent))
      seqs.insert(std::stoull(file.path.substr(file.path.find("/p") + 2)));
    return seqs;
  };
  w.open(items);
  w.h.tick();
  auto seqs = asked();
  ASSERT_EQ(seqs.size(), 200u) << "the last page's hundred attachments and hundred linked pictures";
  EXPECT_EQ(*seqs.begin(), 801u);
  EXPECT_EQ(*seqs.rbegin(), 1000u);

  // The scrubber opens the page at the top: its pictures come, nothing of the end again.
  w.h.deliver(msg::TranscriptScrollTo(1));
  w.h.clock->advance(500ms);
  w.h.tick();
  seqs = asked();
  ASSERT_EQ(seqs.size(), 200u);
  EXPECT_EQ(*seqs.begin(), 1u);
  EXPECT_EQ(*seqs.rbegin(), 200u);

  // The virtual road in another session: following the end, only the last screens' items.
  items.clear();
  for (std::uint64_t i = 1; i <= 1000; ++i) items.push_back(media_user(i, "look", {image("a" + std::to_string(i))}));
  w.app().virtualized_transcript = true;
  w.app().session_model.selected_session_id = "s2";
  ++w.app().session_model.revision;
  w.h.tick();
  (void)w.h.take_commands();
  w.open(items);
  w.h.deliver(msg::TranscriptFollowStore(TranscriptFollow{0.f, 700.f, true, false, false}));
  w.h.tick();
  seqs = asked();
  ASSERT_FALSE(seqs.empty());
  EXPECT_LT(seqs.size(), 200u) << "three screens of one-line prompts";
  EXPECT_EQ(*seqs.rbegin(), 1000u);
  const std::size_t near_end = seqs.size();

  // Scrolled to the top: the first items' pictures are asked for, once.
  w.h.deliver(msg::TranscriptFollowStore(TranscriptFollow{0.f, 700.f, false, false, false}));
  w.h.tick();
  seqs = asked();
  ASSERT_FALSE(seqs.empty());
  EXPECT_EQ(*seqs.begin(), 1u);
  EXPECT_LE(seqs.size(), near_end);
  w.h.tick();
  EXPECT_TRUE(asked().empty());
}

// A session opened from the Host's records: the pictures its items name are kept between ticks,
// and a reply the Host sends later has its picture asked for too.
TEST(MediaRequests, APictureOfAReplyPushedLaterIsAskedFor) {
  Window w;
  auto answer = [](double seq, const std::string& text) {
    return vek::wire::SessionWireEvent{"assistant/message", seq, seq,
                                       {{"message", {{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}}}, false};
  };
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = "s1";
  snapshot.header = {{"cwd", "/w/"}};
  snapshot.records = {answer(1, "![a](./shots/a.png)"), answer(2, "no picture")};
  w.app().session_model.selected_session_id = "s1";
  w.app().session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
  ++w.app().session_model.revision;
  w.h.tick();
  auto files = commands_of<cmd::FetchFile>(w.h.take_commands());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "/w/shots/a.png");

  model::transcript_push_event(*w.app().session_model.open_session, answer(3, "![b](./shots/b.png)"));
  ++w.app().session_model.revision;
  w.h.clock->advance(500ms);
  w.h.tick();
  files = commands_of<cmd::FetchFile>(w.h.take_commands());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "/w/shots/b.png");
  w.h.clock->advance(500ms);
  w.h.tick();
  EXPECT_TRUE(commands_of<cmd::FetchFile>(w.h.take_commands()).empty());
}

// Attachments of prompts the Host sends later are asked for, also of a session chosen again (whose
// attachments were read when it was left): only the new ones, once each.
TEST(MediaRequests, AnAttachmentOfAPromptPushedLaterIsAskedForAlsoAfterASwitch) {
  Window w;
  auto prompt = [](double seq, const std::string& attachment) {
    nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", "look"}}});
    if (!attachment.empty())
      content.push_back({{"type", "image"}, {"attachment", {{"attachmentId", attachment}, {"mediaType", "image/png"}}}});
    return vek::wire::SessionWireEvent{"user/message", seq, seq, {{"source", {{"kind", "user"}}}, {"content", content}}, false};
  };
  const auto open = [&](const std::string& id, std::vector<vek::wire::SessionWireEvent> records) {
    protocol::SessionSnapshot snapshot;
    snapshot.session_id = id;
    snapshot.records = std::move(records);
    w.app().session_model.selected_session_id = id;
    w.app().session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
    ++w.app().session_model.revision;
    w.h.tick();
  };
  const auto asked = [&] {
    Names ids;
    for (const auto& load : commands_of<cmd::LoadAttachment>(w.h.take_commands())) ids.push_back(load.attachment.attachment_id);
    return ids;
  };
  const auto push = [&](vek::wire::SessionWireEvent e) {
    model::transcript_push_event(*w.app().session_model.open_session, std::move(e));
    ++w.app().session_model.revision;
    w.h.tick();
  };
  open("s1", {prompt(1, "a1"), prompt(2, "")});
  EXPECT_EQ(asked(), Names{"a1"});
  push(prompt(3, "a2"));
  EXPECT_EQ(asked(), Names{"a2"});
  push(prompt(4, ""));
  EXPECT_EQ(asked(), Names{});

  auto s1 = std::move(*w.app().session_model.open_session);
  open("s2", {prompt(1, "b1")});
  EXPECT_EQ(asked(), Names{"b1"});
  // Back to the first as it was left, with a prompt more: what is not loaded is asked for again
  // (once per selected session), the new one with it.
  w.app().session_model.selected_session_id = "s1";
  w.app().session_model.open_session = std::move(s1);
  model::transcript_push_event(*w.app().session_model.open_session, prompt(5, "a3"));
  ++w.app().session_model.revision;
  w.h.tick();
  EXPECT_EQ(asked(), (Names{"a1", "a2", "a3"}));
}

TEST(StartupOptions, FilesPaneAndModelsPageOpenOnceInTheirOrder) {
  // --open-files opens the files pane of the selected session once it is selected.
  {
    Window w;
    w.app().files.open_at_start = true;
    w.h.tick();
    EXPECT_FALSE(w.app().files.files_opened);
    vek::wire::SessionSummary s;
    s.session_id = "s1";
    s.cwd = "/w/proj";
    w.app().session_model.sessions = {s};
    w.app().session_model.selected_session_id = "s1";
    w.h.tick();
    auto sent = w.h.take_commands();
    ASSERT_EQ(commands_of<cmd::ListExplorerDirectory>(sent).size(), 1u);
    EXPECT_EQ(commands_of<cmd::ListExplorerDirectory>(sent)[0].path, "/w/proj");
    EXPECT_EQ(commands_of<cmd::WatchDirectory>(sent).size(), 1u);
    EXPECT_TRUE(w.app().files.tree.open);
    EXPECT_EQ(w.app().files.tree.title, "proj");
    EXPECT_EQ(w.status(), "exploring /w/proj");
    w.h.tick();
    EXPECT_TRUE(commands_of<cmd::ListExplorerDirectory>(w.h.take_commands()).empty());
    // Escape closes the files pane and ends its watch.
    w.h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::Escape, ""}, 0, ""})));
    EXPECT_FALSE(w.app().files.tree.open);
    EXPECT_EQ(w.h.take_command_names(), Names{"UnwatchDirectory"});
  }
  // A session without a folder keeps the pane closed.
  {
    Window w;
    w.open({}, std::string("  "));
    w.h.deliver(msg::FilesPaneOpen("s1"));
    EXPECT_EQ(w.status(), "this session has no working directory");
    EXPECT_FALSE(w.app().files.tree.open);
  }
  // --new-model: the catalogue download is returned, and an apps page's load waits for the next tick.
  Window w;
  auto catalog = std::make_shared<testing::CountingCatalog>();
  w.app().services.catalog = catalog;
  w.app().models.new_model_at_start = true;
  w.app().apps.apps_page = AppsPage::Hub;
  w.h.dispatch(msg::Tick());
  EXPECT_EQ(catalog->asked, 1);
  EXPECT_TRUE(w.app().models.catalog_loading);
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::Settings);
  EXPECT_EQ(w.app().settings.settings_section, 3);
  EXPECT_TRUE(w.app().models.model_form);
  auto names = w.h.take_command_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "ListProviders"), names.end());
  w.h.dispatch(msg::Tick());
  EXPECT_EQ(catalog->asked, 1);
}

// ---- file and attachment replies ----

TEST(FileReplies, PagesOfThePreviewReplaceOrAppend) {
  Window w;
  FilePreview p;
  p.scope = "s1";
  p.path = "notes.txt";
  p.kind = 4;
  p.loading = true;
  w.app().files.file_preview = p;
  auto page = [](std::string session, double offset, std::string text, double lines) {
    ev::FilePageLoaded e;
    e.session_id = std::move(session);
    e.path = "notes.txt";
    e.absolute_path = "/w/notes.txt";
    e.offset = offset;
    e.text = std::move(text);
    e.lines = lines;
    return e;
  };
  w.h.inject(page("s1", 0, "one\ntwo", 2));
  w.h.tick();
  EXPECT_EQ(w.app().files.file_preview->text, "one\ntwo");
  EXPECT_FALSE(w.app().files.file_preview->loading);
  EXPECT_EQ(w.app().files.file_preview->content->text(), "one\ntwo");

  // A page nobody waits for, or for another session, changes nothing.
  w.h.inject(page("s1", 3, "late", 1));
  w.h.tick();
  EXPECT_EQ(w.app().files.file_preview->text, "one\ntwo");
  w.app().files.file_preview->loading = true;
  w.h.inject(page("s2", 3, "other", 1));
  w.h.tick();
  EXPECT_EQ(w.app().files.file_preview->text, "one\ntwo");
  w.h.inject(page("s1", 3, "three", 1));
  w.h.tick();
  EXPECT_EQ(w.app().files.file_preview->text, "one\ntwo\nthree");
  EXPECT_EQ(w.app().files.file_preview->lines_loaded, 3u);
  EXPECT_EQ(w.app().files.file_preview->content->text(), "one\ntwo\nthree");  // the reader follows

  // A read failure while a page is awaited becomes the preview's error.
  w.app().files.file_preview->loading = true;
  w.h.inject(ev::Error{"workspaceFiles/read", "E", "ENOENT: no entry"});
  w.h.tick();
  ASSERT_TRUE(w.app().files.file_preview->error);
  EXPECT_EQ(w.app().files.file_preview->error->render(ui::kEnglish), "cannot preview: file not found — notes.txt");
  EXPECT_EQ(w.status(), "cannot preview: file not found — notes.txt");
}

TEST(FileReplies, ListingsCapabilitiesAndListingErrors) {
  Window w;
  w.open({});
  testing::carried(w.h, [&](EffectSink& e) { testing::open_files_pane(w.app(), "s1", e); });
  w.h.take_commands();
  ev::ExplorerDirectoryLoaded listing;
  listing.path = "/w/";
  listing.entries = {{"b.txt", "file", 3.0}, {"Docs", "directory", std::nullopt}, {"A.txt", "file", std::nullopt}};
  w.h.inject(listing);
  w.h.inject(ev::DesktopCapabilitiesLoaded{true, std::string("host"), std::nullopt, false});
  w.h.tick();
  const auto& rows = w.app().files.tree.listings.at("/w/").entries;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Docs");
  EXPECT_EQ(rows[1].name, "A.txt");
  EXPECT_EQ(rows[2].name, "b.txt");
  EXPECT_EQ(rows[2].size, std::optional<std::uint64_t>(3));
  EXPECT_FALSE(w.app().files.tree.last_request);
  EXPECT_EQ(w.app().settings.local_files, 2);
  ASSERT_TRUE(w.app().settings.desktop_capabilities);
  EXPECT_TRUE(w.app().settings.desktop_capabilities->can_open);

  // A failed listing that is awaited ends the wait with the error; one nobody awaits is folded.
  w.app().files.tree.last_request = "/w/";
  w.h.inject(ev::Error{"workspaceFiles/list", "E", "denied"});
  w.h.tick();
  EXPECT_EQ(w.app().files.tree.error, std::optional<std::string>("denied"));
  EXPECT_EQ(w.status(), "workspaceFiles/list: denied");
  const auto revision = w.app().session_model.revision;
  w.h.inject(ev::Error{"workspaceFiles/list", "E", "again"});
  w.h.tick();
  EXPECT_EQ(w.app().session_model.revision, revision + 1);
}

// The project tree's last confirmation keeps its text key: a language switch words it again, and
// a value it names (a path, the system's words) stays as it came.
TEST(FileReplies, ALanguageSwitchRewordsTheTreesNotice) {
  Window w;
  w.app().files.tree.notice = label_value(ui::text_key::MovedTrash, "plan.md");
  const std::string english = w.app().files.tree.notice->render(w.app().ui_language);
  w.h.deliver(msg::LanguageToggle());
  ASSERT_TRUE(w.app().files.tree.notice);
  const std::string chinese = w.app().files.tree.notice->render(w.app().ui_language);
  EXPECT_EQ(english, "moved to trash: plan.md");
  EXPECT_NE(chinese, english);
  EXPECT_NE(chinese.find("plan.md"), std::string::npos) << chinese;
}

// ---- pictures ----

TEST(Pictures, TheSessionsPicturesAreListedOnceEachInOrder) {
  Window w;
  w.open({media_user(1, "p", {image("a1", std::string("shot.png"))}),
          media_reply(2, "![i](img/x.png)\n\nand again\n\n![i](./img/x.png)\n\n![w](https://example.com/y.png)", {image("a1")}),
          media_user(3, "q", {image("a1"), image("a2")})});
  auto pictures = session_pictures(w.app());
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].attachment_id, std::optional<std::string>("a1"));
  EXPECT_EQ(pictures[0].label, "shot.png");
  EXPECT_EQ(pictures[1].path, std::optional<std::string>("/w/img/x.png"));
  EXPECT_EQ(pictures[2].attachment_id, std::optional<std::string>("a2"));
  EXPECT_EQ(pictures[2].label, "a2");
}

TEST(Pictures, OpeningAndSteppingThroughTheViewer) {
  Window w;
  w.open({media_user(1, "p", {image("a1", std::string("shot.png"))}), media_reply(2, "![i](img/x.png)")});
  w.h.tick();
  w.h.take_commands();

  // A linked picture that is not cached is fetched once per opening and shown when it arrives.
  w.h.deliver(msg::PictureShowLinked({"/w/img/x.png", "x"}));
  EXPECT_TRUE(w.app().pictures.picture_viewer_open);
  EXPECT_TRUE(w.app().pictures.viewer_loading);
  EXPECT_EQ(commands_of<cmd::FetchFile>(w.h.take_commands()).size(), 1u);
  EXPECT_FALSE(w.app().viewer_picture());
  EXPECT_TRUE(image_still_pending(w.app(), "/w/img/x.png"));
  w.h.clock->advance(10s);
  EXPECT_FALSE(image_still_pending(w.app(), "/w/img/x.png"));
  w.h.inject(ev::FileBytesLoaded{"/w/img/x.png", "image/png", "PNG"});
  w.h.tick();
  EXPECT_FALSE(w.app().pictures.viewer_loading);
  ASSERT_TRUE(w.app().viewer_picture());
  EXPECT_EQ(w.app().viewer_picture()->name, "x");
  // Cached now: opening it again sends nothing.
  w.h.deliver(msg::PictureShowLinked({"/w/img/x.png", "x"}));
  EXPECT_TRUE(w.h.take_commands().empty());

  // Stepping forward from the last picture wraps to the attachment, shown through the preview.
  w.h.deliver(msg::PictureStep(1));
  EXPECT_FALSE(w.app().pictures.viewer_linked);
  EXPECT_EQ(w.app().files.pane.image_key, std::optional<std::string>("a1"));
  EXPECT_EQ(w.app().files.pane.shown, std::optional<std::string>("shot.png"));
  EXPECT_EQ(w.app().files.pane.text, "image/png · 640×480");
  EXPECT_TRUE(w.app().pictures.viewer_loading);
  auto loads = commands_of<cmd::LoadAttachment>(w.h.take_commands());
  ASSERT_EQ(loads.size(), 1u);
  w.h.inject(ev::AttachmentLoaded{"a1", "image/png", "BYTES"});
  w.h.tick();
  EXPECT_FALSE(w.app().pictures.viewer_loading);
  ASSERT_TRUE(w.app().viewer_picture());
  EXPECT_EQ(w.app().viewer_picture()->bytes->size(), 5u);
  w.h.deliver(msg::PictureStep(-1));
  EXPECT_EQ(w.app().pictures.viewer_linked, (std::optional<std::pair<std::string, std::string>>{{"/w/img/x.png", "x.png"}}));

  // A composer image has no place in the list: stepping does nothing.
  w.app().pictures.viewer_composer_image = "c.png";
  w.h.deliver(msg::PictureStep(1));
  EXPECT_TRUE(w.app().pictures.viewer_linked);
}

// The viewer's pictures become a pending cast: the shown one, all that arrived (at most 50,
// in order, skipping what never arrived), and the ones ticked in the picker, which opens with one
// tick per picture, ignores a tick past its end and closes when it casts.
TEST(Pictures, TheViewersPicturesAreOfferedForCasting) {
  Window w;
  std::vector<vek::wire::ImagePart> parts;
  for (int i = 0; i < 60; ++i) parts.push_back(image("a" + std::to_string(i), "p" + std::to_string(i) + ".png"));
  w.open({media_user(1, "p", parts)});
  const std::string png = "\x89PNG\r\n\x1a\n";
  for (int i = 1; i < 60; ++i) w.app().pictures.loaded_attachments["a" + std::to_string(i)] = picture_from_bytes("p", png);
  auto offered = [&] {
    std::vector<std::string> out;
    if (w.app().cast.cast_offer)
      for (const auto& p : w.app().cast.cast_offer->pages) out.push_back(p.label);
    return out;
  };
  w.h.deliver(msg::PictureCastAll());
  auto labels = offered();
  ASSERT_EQ(labels.size(), 50u);
  EXPECT_EQ(labels.front(), "p1.png");  // a0 never arrived
  EXPECT_EQ(labels.back(), "p50.png");
  EXPECT_EQ(w.app().cast.cast_offer->pages.front().format, "png");

  w.h.deliver(msg::PicturePickerToggle());
  ASSERT_TRUE(w.app().cast.picture_picker);
  EXPECT_EQ(w.app().cast.picture_picker->size(), 60u);
  for (std::uint64_t i : {0u, 2u, 7u, 7u, 9u, 60u}) w.h.deliver(msg::PicturePickerSelect(i));
  w.h.deliver(msg::PicturePickerCast());
  EXPECT_FALSE(w.app().cast.picture_picker);
  EXPECT_EQ(offered(), (std::vector<std::string>{"p2.png", "p9.png"}));
  w.h.deliver(msg::PicturePickerToggle());
  w.h.deliver(msg::PicturePickerToggle());
  EXPECT_FALSE(w.app().cast.picture_picker);

  // The shown picture: an attachment through the files pane, a linked picture once it arrived.
  w.h.deliver(msg::PictureShowAttachment("a3"));
  w.h.deliver(msg::PictureCastCurrent());
  EXPECT_EQ(offered(), (std::vector<std::string>{"p3.png"}));
  w.app().cast.cast_offer.reset();
  w.h.deliver(msg::PictureShowLinked({"/w/none.png", "none"}));
  w.h.deliver(msg::PictureCastCurrent());
  EXPECT_FALSE(w.app().cast.cast_offer);
  EXPECT_EQ(testing::worded_in(w.app().window.notice_line), "No picture to cast here");
  w.app().pictures.loaded_images["/w/none.png"] = picture_from_bytes("none", png);
  w.h.deliver(msg::PictureCastCurrent());
  EXPECT_EQ(offered(), (std::vector<std::string>{"none"}));
}

// The pictures a reply of the Host's snapshot links are the session's, as the tick finds them:
// opened by the App, then brought by the snapshot (and again by a second opening of the same
// session), they can be stepped through.
TEST(Pictures, ASnapshotsReplyLinksTheSessionsPictures) {
  Window w;
  auto snapshot = [] {
    protocol::SessionSnapshot s;
    s.session_id = "s1";
    s.header = {{"cwd", "/w"}};
    s.projections = nlohmann::json::object();
    s.records = {vek::wire::SessionWireEvent{
        "assistant/message", 2, 2,
        {{"message", {{"role", "assistant"}, {"content", nlohmann::json::array({{{"type", "text"}, {"text", "Here:\n\n![a](art/a.png)\n\n![b](art/b.png)"}}})}}}},
        false}};
    return ev::Snapshot{std::move(s)};
  };
  const std::vector<std::string> wanted = {"/w/art/a.png", "/w/art/b.png"};
  auto paths = [&w] {
    std::vector<std::string> out;
    for (const auto& p : session_pictures(w.app())) out.push_back(p.path.value_or("?"));
    return out;
  };
  w.h.deliver(msg::SessionOpen("s1"));
  w.h.inject(snapshot());
  w.h.tick();
  EXPECT_EQ(paths(), wanted);
  w.h.deliver(msg::SessionOpen("s1"));
  w.h.tick();
  EXPECT_EQ(paths(), wanted);
  w.h.inject(snapshot());
  w.h.tick();
  EXPECT_EQ(paths(), wanted);

  w.h.deliver(msg::PictureShowLinked({"/w/art/a.png", "a.png"}));
  EXPECT_EQ(current_picture_index(w.app()), std::optional<std::size_t>(0));
  w.h.deliver(msg::PictureStep(1));
  EXPECT_EQ(w.app().pictures.viewer_linked->first, "/w/art/b.png");
  w.h.deliver(msg::PictureStep(1));
  EXPECT_EQ(w.app().pictures.viewer_linked->first, "/w/art/a.png");
}

TEST(Pictures, AttachmentPreviewOpensInTheFileTree) {
  Window w;
  w.open({});
  w.app().pictures.picture_viewer_open = true;
  w.h.deliver(msg::AttachmentPreviewOpen({"a9", "photo.jpg", "image/jpeg", 10, 1.0 / 0.0, 0.0 / 0.0}));
  EXPECT_FALSE(w.app().pictures.picture_viewer_open);
  EXPECT_EQ(w.app().files.pane.open, 1);
  EXPECT_EQ(w.app().files.pane.text, "image/jpeg · 9223372036854775807×0");
  auto loads = commands_of<cmd::LoadAttachment>(w.h.take_commands());
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].attachment.name, std::optional<std::string>("photo.jpg"));
  // The preview shows it when it arrives.
  w.h.inject(ev::AttachmentLoaded{"a9", "image/jpeg", "JPEG"});
  w.h.tick();
  ASSERT_TRUE(w.app().files.pane.image);
  EXPECT_EQ(w.app().files.pane.image->name, "photo.jpg");
  EXPECT_EQ(w.app().files.pane.image->bytes->size(), 4u);
  w.app().files.pane.image.reset();
  w.app().pictures.loaded_attachments["a9"] = picture_from_bytes("a9", "JPG");
  w.h.take_commands();
  w.h.deliver(msg::AttachmentPreviewOpen({"a9", "photo.jpg", "image/jpeg", 10, 2, 3}));
  EXPECT_TRUE(w.h.take_commands().empty());
  ASSERT_TRUE(w.app().files.pane.image);
  EXPECT_EQ(w.app().files.pane.image->name, "photo.jpg");
}

}  // namespace
}  // namespace veknative::app
