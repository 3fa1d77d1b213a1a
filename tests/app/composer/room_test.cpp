// The composer's handlers on a room built from standalone records, without the App: the record
// after a message and the effects it put in (Host commands, status texts, tasks and the messages
// it posts to other features), in the order the App carries them out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/composer/handlers.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/room.hpp"
#include "app/core/services.hpp"
#include "app/pictures/messages.hpp"
#include "app/replies.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/messages.hpp"
#include "app/core/window_payloads.hpp"
#include "protocol/channel.hpp"
#include "temp_folder.hpp"
#include "toolkit/runtime/task_impl.hpp"
#include "toolkit/text/text_editor.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app {
namespace {

namespace composer_room_test {

namespace K = ui::text_key;

// The records a composer handler works on, each standalone, and the room over them.
struct Room {
  ComposerSlice composer;
  model::SessionModel session_model;
  UiPrefs prefs;
  OverlaySlot overlay;
  AppServices services;
  std::optional<HostLink> host_link;
  queue_store::QueueStoreOnDemand queue_store;
  std::optional<std::string> form_workspace, form_pending_path, form_preset;
  std::optional<std::filesystem::path> previewed_file_reading, reader_pending_document;
  composer::Facts facts;
  EffectSink effects;
  std::optional<protocol::Receiver<protocol::HostCommand>> host;  // what the linked Host receives
  std::optional<protocol::Receiver<protocol::HostEvent>> events;

  Room() {
    facts.form_workspace = &form_workspace;
    facts.form_pending_path = &form_pending_path;
    facts.form_preset = &form_preset;
    facts.previewed_file_reading = &previewed_file_reading;
    facts.reader_pending_document = &reader_pending_document;
  }
  // A Host link whose client is running: its commands queue up in `host`.
  void link_host() {
    auto [commands, commands_in] = protocol::make_channel<protocol::HostCommand>();
    auto [events_out, events_in] = protocol::make_channel<protocol::HostEvent>();
    (void)events_out;
    host_link = HostLink{std::move(commands),
                         std::make_shared<protocol::Receiver<protocol::HostEvent>>(std::move(events_in)), nullptr};
    host.emplace(std::move(commands_in));
  }
  // A selected session that is open in the transcript.
  void open_session(const std::string& id) {
    session_model.selected_session_id = id;
    session_model.open_session.emplace();
    session_model.open_session->session_id = id;
  }
  Task run(Task (*handler)(ComposerRoom&, Message&), Message message) {
    ComposerRoom room{composer, session_model, prefs,      UiLanguage::English, toolkit::Point{}, overlay, services,
                      host_link, queue_store,  facts,              effects};
    return handler(room, message);
  }
};

std::string effect_name(const Effect& e) {
  if (const auto* c = std::get_if<protocol::HostCommand>(&e)) return std::string(protocol::command_name(*c));
  if (const auto* s = std::get_if<effect::Status>(&e)) return "Status:" + s->text.render(ui::kEnglish);
  if (std::holds_alternative<toolkit::Task>(e)) return "Task";
  if (const auto* p = std::get_if<effect::Post>(&e)) return "post:" + std::string(p->message.name());
  return "Other";
}

// The effects by name in the order they are carried out; a posted message reads "post:Name". The
// status line's texts are left out: `status` reads them.
std::vector<std::string> timeline(const Room& r) {
  std::vector<std::string> out;
  for (const auto& e : r.effects.effects())
    if (!std::holds_alternative<effect::Status>(e)) out.push_back(effect_name(e));
  return out;
}

// The status line once the App carried the effects out.
std::string status(const Room& r) {
  const auto* pending = r.effects.last_status();
  return pending ? pending->render(ui::kEnglish) : r.session_model.status_line;
}

template <class C>
const C* host_command(const Room& r, std::size_t index) {
  const auto& core = r.effects.effects();
  if (index >= core.size()) return nullptr;
  const auto* c = std::get_if<protocol::HostCommand>(&core[index]);
  return c ? std::get_if<C>(c) : nullptr;
}

// Runs the blocking work of `task` here, as the pool would, and gives back the messages it answers.
std::vector<Message> run_blocking_work(const Task& task) {
  std::vector<Message> out;
  for (const auto& action : task.actions())
    if (const auto* work = std::get_if<toolkit::act::Blocking>(&action->what))
      if (toolkit::Msg m = work->work(); const auto* message = m.get<Message>()) out.push_back(*message);
  return out;
}

// The composer's notice as its view words it in English.
std::optional<std::string> notice_en(const Room& r) {
  const auto& n = r.composer.composer_notice;
  return n ? std::optional(n->render(ui::UiLanguage::English)) : std::nullopt;
}

std::string text(ui::UiTextKey key) { return std::string(ui::ui_text(ui::UiLanguage::English, key)); }

using Names = std::vector<std::string>;

// The send from the new-session form: the session is marked as being created before the Host is
// asked to create it (or before its folder is added as a project), and the prompt waits for it.
TEST(ComposerRoom, SendFromTheNewSessionFormPlacesItsOperationsBeforeTheHostCommand) {
  struct Case {
    const char* name;
    model::Connection connection;
    bool creating;
    std::optional<std::string> workspace, pending_path, model_workspace;
    Names expected;
    std::optional<std::string> created_in;  // the CreateSession's workspace
    std::optional<ui::UiTextKey> status;    // none: the status line stays
    bool held;                              // the prompt waits for the new session
  };
  const std::vector<Case> cases = {
      {"chosen workspace", model::Connection::Connected, false, "w1", std::nullopt, "w0",
       {"post:SessionFormCreating", "CreateSession"}, "w1", K::CreatingSession, true},
      {"the model's first workspace", model::Connection::Connected, false, std::nullopt, std::nullopt, "w0",
       {"post:SessionFormCreating", "CreateSession"}, "w0", K::CreatingSession, true},
      {"a folder to add first", model::Connection::Connected, false, "w1", "/tmp/proj", "w0",
       {"post:SessionFormCreating", "post:ProjectAdd"}, std::nullopt, std::nullopt, true},
      {"already creating", model::Connection::Connected, true, "w1", std::nullopt, "w0", {}, std::nullopt, std::nullopt, false},
      {"not connected", model::Connection::Disconnected, false, "w1", std::nullopt, "w0", {}, std::nullopt, K::ConnectHostBeforeSending, false},
      {"nowhere to create it", model::Connection::Connected, false, std::nullopt, std::nullopt, std::nullopt,
       {}, std::nullopt, K::ChooseWorkspaceOrDirectory, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    r.link_host();
    r.session_model.connection = c.connection;
    if (c.model_workspace) r.session_model.workspaces.push_back({*c.model_workspace, "/w", "W", {}});
    r.facts.new_session = true;
    r.facts.form_creating = c.creating;
    r.form_workspace = c.workspace;
    r.form_pending_path = c.pending_path;
    r.form_preset = "careful";
    r.composer.composer_editor.set_text("  first prompt \n");
    r.overlay = overlay::PlusMenu{};
    const std::string status_before = status(r);

    EXPECT_TRUE(r.run(composer::composer_send, msg::ComposerSend()).empty());

    EXPECT_EQ(timeline(r), c.expected);
    EXPECT_FALSE(r.overlay.has_value());  // the composer's menu closes whatever the form does
    if (c.created_in) {
      const auto* create = host_command<protocol::cmd::CreateSession>(r, 1);  // after the form's post
      ASSERT_NE(create, nullptr);
      EXPECT_EQ(create->workspace_id, c.created_in);
      EXPECT_EQ(create->cwd, std::nullopt);
      EXPECT_EQ(create->agent_preset, std::optional<std::string>("careful"));
    }
    if (c.pending_path) {
      EXPECT_EQ(r.effects.posted(), (std::vector<Message>{msg::SessionFormCreating(), msg::ProjectAdd(*c.pending_path)}));
    }
    EXPECT_EQ(status(r), c.status ? text(*c.status) : status_before);
    ASSERT_EQ(r.composer.pending_first_prompt.has_value(), c.held);
    if (c.held) {
      EXPECT_EQ(r.composer.pending_first_prompt->text, "first prompt");
    }
    EXPECT_EQ(r.composer.composer_editor.text(), "  first prompt \n");  // kept until the Host takes it
    EXPECT_FALSE(r.host->try_recv().has_value());                        // nothing goes past the sink
    EXPECT_TRUE(r.composer.prompt_road.deliveries.empty());
  }
}

// The send into the open session: no Host command among the effects, the transcript follows its
// end, and the prompt goes to the Host from the task's blocking work, with the request the
// composer waits for. The send closes the composer's own menus, not another overlay.
TEST(ComposerRoom, SendIntoTheOpenSessionGoesThroughTheTaskAndKeepsOtherOverlays) {
  struct Case {
    const char* name;
    bool busy;
    const char* send_while_busy;
    bool alternate;
    bool steer;
    Overlay open;
    bool overlay_stays;
  };
  const std::vector<Case> cases = {
      {"idle", false, "queue", false, false, overlay::ModelPicker{}, false},
      {"busy, queued", true, "queue", false, false, overlay::PermissionPicker{}, false},
      {"busy, steering", true, "steer", false, true, overlay::ReasoningPicker{}, false},
      {"busy, the other behaviour", true, "steer", true, false, overlay::TitleMenu{}, true},
      {"busy, the other behaviour of queueing", true, "queue", true, true, overlay::TasksMenu{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    r.link_host();
    r.open_session("s1");
    r.session_model.open_session->turn_running = c.busy;
    r.prefs.send_while_busy = c.send_while_busy;
    r.composer.composer_editor.set_text(" hello ");
    r.composer.composer_notice = "old notice";
    r.overlay = c.open;

    Task task = r.run(c.alternate ? composer::composer_send_alternate : composer::composer_send,
                      c.alternate ? msg::ComposerSendAlternate() : msg::ComposerSend());

    EXPECT_EQ(timeline(r), (Names{"post:TranscriptEndShow"}));
    EXPECT_EQ(r.effects.posted(), (std::vector<Message>{msg::TranscriptEndShow(TranscriptEnd{true, false})}));
    EXPECT_EQ(r.overlay.has_value(), c.overlay_stays);
    EXPECT_EQ(notice_en(r), std::optional<std::string>("sending to the Host…"));
    EXPECT_EQ(r.composer.composer_editor.text(), "");  // emptied the moment it went
    ASSERT_EQ(r.composer.prompt_road.deliveries.size(), 1u);
    const auto delivery = r.composer.prompt_road.deliveries.front();
    EXPECT_EQ(delivery.session_id, "s1");
    EXPECT_EQ(delivery.text, "hello");
    EXPECT_EQ(delivery.steer, c.steer);
    EXPECT_TRUE(delivery.from_composer);
    ASSERT_EQ(r.composer.prompt_road.retries.count("s1"), 1u);
    EXPECT_EQ(r.composer.prompt_road.retries.at("s1").steer, c.steer);

    ASSERT_FALSE(task.empty());
    (void)r.effects.take();
    // The encoding runs on the pool; its answer hands the prompt to the sink, never to the channel.
    auto encoded = run_blocking_work(task);
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_TRUE(r.effects.effects().empty());  // not before the answer is handled
    (void)r.run(composer::prompt_encoded, encoded[0]);
    EXPECT_FALSE(r.host->try_recv().has_value());
    EXPECT_EQ(timeline(r), (Names{"SendPrompt"}));
    const auto* prompt = host_command<protocol::cmd::SendPrompt>(r, 0);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->session_id, "s1");
    EXPECT_EQ(prompt->text, "hello");
    EXPECT_EQ(prompt->steer, c.steer);
    EXPECT_EQ(prompt->request_id, std::optional<std::string>(delivery.request_id));

    // A second send while the first is on its way says so and sends nothing.
    (void)r.effects.take();
    r.composer.composer_editor.set_text("next");
    EXPECT_TRUE(r.run(composer::composer_send, msg::ComposerSend()).empty());
    EXPECT_EQ(r.composer.composer_editor.text(), "next");
    EXPECT_TRUE(timeline(r).empty());
    EXPECT_EQ(status(r), "the last prompt is still on its way to the Host");
    EXPECT_EQ(r.composer.prompt_road.deliveries.size(), 1u);
  }
  // Under the picture viewer, a reader or the queue editor the transcript keeps its place.
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "queue editor" : "viewer or reader");
    Room r;
    r.link_host();
    r.open_session("s1");
    r.composer.composer_editor.set_text("hello");
    if (editor) r.composer.queue_editor.emplace();
    r.facts.transcript_covered = !editor;
    (void)r.run(composer::composer_send, msg::ComposerSend());
    EXPECT_EQ(r.effects.posted(), (std::vector<Message>{msg::TranscriptEndShow(TranscriptEnd{true, true})}));
  }
}

// Sends that go nowhere: the composer keeps its content and no operation is placed.
TEST(ComposerRoom, SendThatCannotGoKeepsTheComposer) {
  struct Case {
    const char* name;
    bool linked;
    bool selected;
    const char* text;
    std::optional<std::string> notice;
    std::optional<ui::UiTextKey> status;
  };
  const std::vector<Case> cases = {
      {"the Host is not linked", false, true, "hi",
       "not sent: the Host is not connected; your prompt stays in the composer", std::nullopt},
      {"no session selected", true, false, "hi", std::nullopt, K::OpenSessionBeforeSending},
      {"nothing written", true, true, " \n ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    if (c.linked) r.link_host();
    if (c.selected) r.open_session("s1");
    r.composer.composer_editor.set_text(c.text);
    const std::string status_before = status(r);

    EXPECT_TRUE(r.run(composer::composer_send, msg::ComposerSend()).empty());

    EXPECT_TRUE(timeline(r).empty());
    EXPECT_EQ(notice_en(r), c.notice);
    EXPECT_EQ(status(r), c.status ? text(*c.status) : status_before);
    EXPECT_EQ(r.composer.composer_editor.text(), c.text);
    EXPECT_TRUE(r.composer.prompt_road.deliveries.empty());
    EXPECT_TRUE(r.composer.prompt_road.retries.empty());
  }
}

// Two prompts on their way: the Host's refusal goes to the delivery whose id it carries, not to the
// oldest one; a refusal naming no delivery of ours forgets none.
TEST(ComposerRoom, ARefusalGoesToTheDeliveryWhoseIdItCarries) {
  Room r;
  r.link_host();
  r.open_session("s1");
  auto& road = r.composer.prompt_road;
  road.deliveries.push_back(PromptDelivery{"r-1", "s1", "first", {}, false, true});
  road.deliveries.push_back(PromptDelivery{"r-2", "s2", "second", {}, false, false});
  road.retries["s2"] = PromptRetryRecord{"s2", "second", {}, false, false};
  ComposerRoom room{r.composer, r.session_model, r.prefs,      UiLanguage::English, toolkit::Point{}, r.overlay, r.services,
                    r.host_link, r.queue_store,  r.facts,              r.effects};
  namespace ev = protocol::ev;

  replies::prompt_road_before(room, ev::Error{"session/prompt", "bad/request", "no", "r-2"});
  ASSERT_EQ(road.deliveries.size(), 1u);
  EXPECT_EQ(road.deliveries.front().request_id, "r-1");
  EXPECT_EQ(road.retries.count("s2"), 0u);
  EXPECT_EQ(notice_en(r), std::nullopt);  // the refused prompt was not the composer's

  replies::prompt_road_before(room, ev::Error{"POST /api/session/uploadFileBinary", "", "too big", "r-9"});
  EXPECT_EQ(road.deliveries.size(), 1u);

  replies::prompt_road_before(room, ev::Error{"session/prompt", "bad/request", "no", "r-1"});
  EXPECT_TRUE(road.deliveries.empty());
  // The composer was no session's yet: the prompt went back to its session's draft.
  EXPECT_EQ(notice_en(r), std::optional<std::string>("not sent: no — your prompt is back in the draft of its session"));
  EXPECT_EQ(r.composer.composer_drafts["s1"].text, "first");
}

// A staged picture opens in the viewer by name; removing a staged file closes the viewer when it
// shows a staged file. A file that is no picture, or an index past the row, opens nothing.
TEST(ComposerRoom, StagedPicturesOpenAndCloseThroughTheirOperations) {
  struct Case {
    const char* name;
    bool remove;
    std::uint64_t index;
    Names expected;
    std::vector<std::string> files_after;
  };
  const std::vector<Case> cases = {
      {"view a picture", false, 0, {"post:ComposerPictureShow"}, {"shot.png", "notes.txt"}},
      {"view a text file", false, 1, {}, {"shot.png", "notes.txt"}},
      {"view past the row", false, 7, {}, {"shot.png", "notes.txt"}},
      {"remove the picture", true, 0, {"post:ComposerPictureClose"}, {"notes.txt"}},
      {"remove the text file", true, 1, {"post:ComposerPictureClose"}, {"shot.png"}},
      {"remove past the row", true, 7, {"post:ComposerPictureClose"}, {"shot.png", "notes.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    r.composer.composer_files = {ComposerFile("/tmp/a/shot.png"), ComposerFile("/tmp/a/notes.txt")};
    Task task = c.remove ? r.run(composer::composer_file_remove, msg::ComposerFileRemove(c.index))
                         : r.run(composer::composer_file_view, msg::ComposerFileView(c.index));
    EXPECT_TRUE(task.empty());
    EXPECT_EQ(timeline(r), c.expected);
    if (!c.remove && !c.expected.empty()) {
      EXPECT_EQ(r.effects.posted(), (std::vector<Message>{msg::ComposerPictureShow("shot.png")}));
    }
    std::vector<std::string> names;
    for (const auto& f : r.composer.composer_files) names.push_back(f.name);
    EXPECT_EQ(names, c.files_after);
  }
}

// The Host commands of the composer's buttons, in order with the messages around them, and
// messages for state that is not there, which change nothing and put nothing in.
TEST(ComposerRoom, QueueAndTurnButtonsSendTheirCommandsAndIgnoreWhatIsNotThere) {
  {
    Room r;
    r.open_session("s1");
    r.composer.queue_panel_expanded = false;
    r.run(composer::queue_item_remove, msg::QueueItemRemove("B"));
    r.run(composer::turn_stop, msg::TurnStop());
    r.composer.prompt_notice = "refused";
    r.composer.composer_notice = "not sent";
    r.run(composer::link_error_dismiss, msg::LinkErrorDismiss());
    EXPECT_EQ(timeline(r), (Names{"UpdateQueue", "CancelTurn", "post:WindowNoticeClear"}));
    const auto* update = host_command<protocol::cmd::UpdateQueue>(r, 0);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->session_id, "s1");
    EXPECT_EQ(update->item_id, "B");
    EXPECT_EQ(update->action.kind, protocol::QueueItemAction::Kind::Remove);
    const auto* cancel = host_command<protocol::cmd::CancelTurn>(r, 1);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->session_id, "s1");
    EXPECT_EQ(r.composer.queue_update_in_flight, std::optional<std::string>("B"));
    EXPECT_EQ(r.composer.prompt_notice, std::nullopt);
    EXPECT_EQ(r.composer.composer_notice, std::nullopt);

    // While that change is in flight, another waits and says why.
    r.run(composer::queue_item_remove, msg::QueueItemRemove("C"));
    EXPECT_EQ(timeline(r).size(), 3u);  // nothing besides the first change's three and the status
    EXPECT_EQ(status(r), text(K::WaitQueueChangeIn));
    EXPECT_EQ(r.composer.queue_update_in_flight, std::optional<std::string>("B"));
  }

  struct Case {
    const char* name;
    bool selected;
    Task (*handler)(ComposerRoom&, Message&);
    Message message;
    bool focuses = false;  // the editor's open asks for the focus of its field whatever it found
  };
  const std::vector<Case> cases = {
      {"edit an item the queue does not hold", true, composer::queue_edit_open, msg::QueueEditOpen("nope"), true},
      {"type into no queue editor", true, composer::queue_editor_edit,
       msg::QueueEditorEdit(toolkit::EditorAction{})},
      {"save no queue editor", true, composer::queue_edit_save, msg::QueueEditSave()},
      {"drag over with no drag", true, composer::queue_drag_over, msg::QueueDragOver(2)},
      {"drop with no drag", true, composer::queue_drag_drop, msg::QueueDragDrop()},
      {"steer while no turn runs", true, composer::queue_item_steer, msg::QueueItemSteer("B")},
      {"remove with no session", false, composer::queue_item_remove, msg::QueueItemRemove("B")},
      {"drag with no session", false, composer::queue_drag_start, msg::QueueDragStart("B")},
      {"stop with no session", false, composer::turn_stop, msg::TurnStop()},
      {"restore with no offer", true, composer::queue_restore_accept, msg::QueueRestoreAccept()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    if (c.selected) r.open_session("s1");
    const std::string status_before = status(r);
    EXPECT_EQ(r.run(c.handler, c.message).empty(), !c.focuses);
    EXPECT_TRUE(timeline(r).empty());
    EXPECT_FALSE(r.composer.queue_editor.has_value());
    EXPECT_FALSE(r.composer.queue_drag_item.has_value());
    EXPECT_FALSE(r.composer.queue_update_in_flight.has_value());
    EXPECT_EQ(status(r), status_before);
  }
}

// Operations that go before the handler's own change or ask the App to handle a message next:
// typing clears the transcript's selection first; the window's opening keeps its handle, then
// hands on its scale.
TEST(ComposerRoom, TypingAndTheWindowsOpeningPlaceTheirOperationsInOrder) {
  {
    Room r;
    r.facts.text_selection = true;
    toolkit::EditorAction insert;
    insert.text = "hi";
    EXPECT_TRUE(r.run(composer::composer_edit, msg::ComposerEdit(insert)).empty());
    EXPECT_EQ(timeline(r), (Names{"post:TextSelectionDrop"}));
    EXPECT_EQ(r.composer.composer_editor.text(), "hi");
  }
  {
    Room r;
    EXPECT_TRUE(r.run(composer::composer_edit, msg::ComposerEdit(toolkit::EditorAction{})).empty());
    EXPECT_TRUE(timeline(r).empty());  // no selection: nothing to clear
  }
  {
    Room r;
    EXPECT_TRUE(r.run(composer::window_opened, msg::WindowOpened(WindowHandle{1, 42, 2.0f})).empty());
    EXPECT_EQ(timeline(r), (Names{"post:WindowHandleKeep", "post:WindowRescaled"}));
    const auto posted = r.effects.posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], msg::WindowHandleKeep(WindowHandle{1, 42, 2.0f}));
    ASSERT_EQ(posted[1].kind(), kind::WindowRescaled);
    EXPECT_EQ(posted[1].get<kind::WindowRescaled>(), 2.0f);
    EXPECT_EQ(r.prefs.scale_factor, UiPrefs{}.scale_factor);  // the App rescales when it handles it
  }
}

// A picked file is read on the blocking pool; the pick comes back with the read and stages the file
// (the transcript comes to its end), or refuses it with the reason in the notice and the status line.
TEST(ComposerRoom, APickedFileIsReadOffTheRoomThenStagedOrRefused) {
  const vektest::TempFolder folder("vek-composer-room-");
  std::filesystem::create_directories(folder / "sub");
  {
    std::ofstream out(folder / "notes.txt", std::ios::binary);
    out << std::string(3000, 'x');
  }
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool staged;
  };
  const std::vector<Case> cases = {
      {"a file", folder / "notes.txt", true},
      {"a folder", folder / "sub", false},
      {"a file that is not there", folder / "gone.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    Task read = r.run(composer::attach_picked, msg::AttachPicked(c.path));
    EXPECT_TRUE(timeline(r).empty());  // nothing is staged before the read
    EXPECT_TRUE(r.composer.composer_files.empty());
    std::optional<Message> again;
    for (const auto& action : read.actions())
      if (const auto* work = std::get_if<toolkit::act::Blocking>(&action->what)) {
        toolkit::Msg answer = work->work();
        if (const auto* m = answer.get<Message>()) again = *m;
      }
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->kind(), kind::AttachPicked);

    EXPECT_TRUE(r.run(composer::attach_picked, std::move(*again)).empty());

    if (c.staged) {
      EXPECT_EQ(timeline(r), (Names{"post:TranscriptEndShow"}));
      EXPECT_EQ(r.effects.posted(), (std::vector<Message>{msg::TranscriptEndShow(TranscriptEnd{false, false})}));
      ASSERT_EQ(r.composer.composer_files.size(), 1u);
      EXPECT_EQ(r.composer.composer_files[0].name, "notes.txt");
      EXPECT_EQ(r.composer.composer_files[0].size(), 3000u);
      EXPECT_EQ(status(r),
                ui::ui_text_fill(ui::UiLanguage::English, K::StagedNameSizeKiB, {{"name", "notes.txt"}, {"size", "2"}}));
      EXPECT_EQ(r.composer.composer_notice, std::nullopt);
    } else {
      EXPECT_TRUE(timeline(r).empty());
      EXPECT_TRUE(r.composer.composer_files.empty());
      ASSERT_TRUE(r.composer.composer_notice.has_value());
      EXPECT_FALSE(r.composer.composer_notice->empty());
      EXPECT_EQ(status(r), notice_en(r));
    }
  }
}

// The file dialog opens in the folder of what the composer writes to: the open session's, or the
// new-session draft's chosen workspace or folder, never the folder of the session still open
// behind the draft.
TEST(ComposerRoom, TheFileDialogOpensInTheFolderOfTheSessionBeingWritten) {
  const vektest::TempFolder earlier("vek-composer-earlier-"), chosen("vek-composer-chosen-"), picked("vek-composer-picked-");
  struct Case {
    const char* name;
    bool draft;
    std::optional<std::string> workspace, pending_path;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"the open session", false, std::nullopt, std::nullopt, earlier.string()},
      {"a draft in a workspace", true, "w2", std::nullopt, chosen.string()},
      {"a draft in a picked folder", true, std::nullopt, picked.string(), picked.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room r;
    r.open_session("s1");
    r.session_model.open_session->cwd = earlier.string();
    r.session_model.workspaces.push_back({"w1", earlier.string(), "Earlier", {"s1"}});
    r.session_model.workspaces.push_back({"w2", chosen.string(), "Chosen", {}});
    r.facts.new_session = c.draft;
    r.form_workspace = c.workspace;
    r.form_pending_path = c.pending_path;
    const Task task = r.run(composer::attach_file_pick, msg::AttachFilePick());
    std::optional<std::string> folder;
    for (const auto& action : task.actions())
      if (const auto* dialog = std::get_if<toolkit::act::Dialog>(&action->what)) folder = dialog->options.start_folder;
    EXPECT_EQ(folder, c.folder);
  }
}

}  // namespace composer_room_test

}  // namespace
}  // namespace veknative::app
