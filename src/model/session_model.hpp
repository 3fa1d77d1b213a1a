// The session model: the application's picture of what the Host reported (connection, session
// list, the open session's transcript, pending interactions, workspaces, settings, models,
// plugins, control projections, the file explorer and the status line). Host events are folded
// into it by apply_host_event, on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/status_note.hpp"
#include "model/transcript.hpp"
#include "protocol/host_event.hpp"
#include "vek/wire/records/models.hpp"
#include "vek/wire/records/plugins.hpp"
#include "vek/wire/records/presets.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/records/session_items.hpp"
#include "vek/wire/records/settings.hpp"
#include "vek/wire/records/workspace.hpp"

namespace veknative::model {

using vek::wire::AgentPresetRow;
using vek::wire::BundleInfo;
using vek::wire::ChangeResult;
using vek::wire::CredentialInfo;
using vek::wire::InboxItem;
using vek::wire::ModelCatalog;
using vek::wire::ModelCatalogModel;
using vek::wire::ModelSelection;
using vek::wire::PermissionCatalog;
using vek::wire::ProviderDirectory;
using vek::wire::SessionSearchItem;
using vek::wire::SessionSummary;
using vek::wire::SettingsDescribeValue;
using vek::wire::SettingsNamespaceView;
using vek::wire::WorkspaceBaseline;
using vek::wire::WorkspaceFileText;
using vek::wire::WorkspaceView;

// The Host's refusal of the last answer to an interaction; its card keeps it until the user
// answers again.
struct AnswerRefusal {
  std::string code;
  std::string message;
  friend bool operator==(const AnswerRefusal&, const AnswerRefusal&) = default;
};

// A tool approval waiting for the user. There is one per event id: the Host sends every pending
// interaction again on each new events stream, and that copy replaces the card.
struct PendingApproval {
  std::string agent_id;
  std::string event;  // always "approval/request"
  std::string event_id;
  std::string client_id;  // of the stream that sent it last
  std::string tool_name;  // "tool" when the request names none
  std::optional<std::string> reason;
  std::optional<std::string> call_id;
  bool answering = false;  // an answer is on its way and the Host has not yet taken or refused it
  // The Host's reply to the answer was lost: the card waits for the session's records to show the
  // Host went on (the call's result, the turn's end).
  bool answer_lost = false;
  std::optional<AnswerRefusal> refusal;
  std::string answer;  // the words of the answer on its way, for the trace it leaves
  // The current events stream sent it: false from a reconnect until the Host sends it again.
  bool resent = true;
  friend bool operator==(const PendingApproval&, const PendingApproval&) = default;
};

// A question request waiting for the user (at least one question), one per event id.
struct PendingQuestion {
  std::string agent_id;
  std::string event_id;
  std::string client_id;
  std::vector<vek::wire::PendingQuestion> questions;
  bool answering = false;
  bool answer_lost = false;  // as an approval's
  std::optional<AnswerRefusal> refusal;
  std::string answer;
  bool resent = true;                  // as an approval's
  std::optional<std::string> call_id;  // the tool call that asks, when the request names it
  // The event id of the card this one took the place of (the same request from an earlier events
  // stream): the answers begun there carry over.
  std::optional<std::string> replaces;
};

// What the transcript keeps of an interaction once the Host took the user's answer.
struct AnsweredInteraction {
  std::string agent_id;
  std::string event_id;
  bool approval = false;
  std::string subject;  // the tool's name, or the first question's text
  std::string answer;   // the words the answer was given with
  // The transcript entry the card stood after when it was answered (the session's last entry
  // then): the trace stays in that place. None when the session was not open.
  std::optional<std::uint64_t> after_seq;
  std::optional<std::string> call_id;  // the tool call that asked, when the request named it
  friend bool operator==(const AnsweredInteraction&, const AnsweredInteraction&) = default;
};

// One row of the file explorer.
struct ExplorerRow {
  std::string name;
  std::optional<std::uint64_t> size;
  bool is_directory = false;
  bool is_other = false;  // neither a file nor a folder (a socket, a device): nothing to open
  friend bool operator==(const ExplorerRow&, const ExplorerRow&) = default;
};

// The Host's listing of one folder of the open session and the file read beside it (the App's
// files pane holds it).
struct WorkspaceFilesState {
  bool preview_open = false;  // the application's file view; folding only closes it
  std::vector<ExplorerRow> entries;
  std::optional<std::string> root_path;
  std::optional<std::string> directory_path;
  std::optional<std::string> error;
  std::optional<WorkspaceFileText> open_file;
  std::optional<std::string> pending_path;
  bool busy = false;
  bool watch_ready = false;
  bool watch_changed = false;
  bool truncated = false;
};

// The window's link to the Host: NotYet before the first connection.
enum class Connection : std::uint8_t { NotYet, Connected, Disconnected };

namespace effect {
struct RefreshSessions {
  friend bool operator==(const RefreshSessions&, const RefreshSessions&) = default;
};
struct OpenSession {
  std::string session_id;
  friend bool operator==(const OpenSession&, const OpenSession&) = default;
};
struct LoadGoals {
  std::string session_id;
  friend bool operator==(const LoadGoals&, const LoadGoals&) = default;
};
struct ModelsChanged {
  friend bool operator==(const ModelsChanged&, const ModelsChanged&) = default;
};
struct ModelAddFailed {
  std::string stage;
  std::string message;
  friend bool operator==(const ModelAddFailed&, const ModelAddFailed&) = default;
};
}  // namespace effect

// A follow-up request returned by folding one event; the application carries them out in order.
using SessionModelEffect = std::variant<effect::RefreshSessions, effect::OpenSession, effect::LoadGoals,
                                        effect::ModelsChanged, effect::ModelAddFailed>;

struct SessionModel;

// What the Host client's thread reads of the transcripts the model holds (the open one and the
// kept ones) to leave a snapshot unprepared that one of them will take by catching up: each one's
// session, first event's seq and last event, as noted when the model last chose a session or took a
// snapshot. Any thread may read it. What it tells only saves work: a snapshot left unprepared is
// folded on the window's thread as before.
class HeldTranscripts {
 public:
  void note(const SessionModel& model);
  // A transcript held for the snapshot's session starts no later than the snapshot and has its
  // last event noted among the snapshot's records.
  bool continued_by(const protocol::SessionSnapshot& snapshot) const;
  // The last event held of that session's history, if one is held.
  std::optional<protocol::HeldEnd> end_of(const std::string& session_id) const;

 private:
  struct Held {
    std::string session_id;
    double first_seq = 0;
    double last_seq = 0;
    double last_time = 0;
    std::string last_kind;
  };
  mutable std::mutex mutex_;
  std::vector<Held> held_;
};

// The Host client's work on a session snapshot (HostClientOptions::prepare_snapshot): its
// transcript made there, unless a transcript `held` tells of will take it by catching up.
std::function<void(protocol::SessionSnapshot&)> snapshot_preparer(std::shared_ptr<const HeldTranscripts> held);
// What `held` tells the Host client of the histories held (HostClientOptions::held_end).
std::function<std::optional<protocol::HeldEnd>(const std::string&)> held_end_reader(
    std::shared_ptr<const HeldTranscripts> held);

struct SessionModel {
  // The status line as the window words it, and the fold's latest note for it that the window
  // has not worded yet (it takes the note after each event).
  std::string status_line;
  std::optional<StatusNote> status_note;
  std::vector<SessionSummary> sessions;
  std::vector<PendingApproval> approvals;
  std::vector<PendingQuestion> questions;
  // The client id of the current events stream, once one of its interactions has shown it; an
  // answer carries it, since an id of an earlier stream is refused.
  std::optional<std::string> events_client_id;
  std::vector<SessionSearchItem> search_results;
  std::vector<AnsweredInteraction> answered;  // the latest first-come last, at most 64
  std::vector<AgentPresetRow> agent_presets;
  std::vector<WorkspaceView> workspaces;
  std::vector<std::string> archived_session_ids;
  std::vector<std::string> pinned_session_ids;
  std::optional<SessionTranscript> open_session;
  // Transcripts of sessions open before, the one left last first (`kept_session_limit` of them
  // and `kept_byte_budget` bytes in all): a session chosen again opens from its kept transcript
  // at once, and the Host's snapshot then only adds what came since.
  std::vector<SessionTranscript> kept_sessions;
  // The records of the last snapshot that the open transcript held already, and the events of
  // transcripts let go past the bounds: the caller lets them go away from the window's thread
  // (freeing a long session's records takes milliseconds) and hands the freed memory back.
  std::vector<SessionWireEvent> released_records;
  // The transcripts made on the Host client's thread for snapshots the fold did not take them from
  // (a kept transcript caught up instead, or another session chosen meanwhile): let go likewise.
  std::vector<std::shared_ptr<protocol::PreparedSnapshot>> released_prepared;
  // Noted as the held transcripts change, for the Host client's thread.
  std::shared_ptr<HeldTranscripts> held_transcripts = std::make_shared<HeldTranscripts>();
  std::optional<std::string> selected_session_id;
  std::optional<ModelCatalog> model_catalog;
  std::optional<ProviderDirectory> provider_directory;
  std::optional<PermissionCatalog> permission_catalog;
  std::optional<SettingsDescribeValue> settings;
  std::optional<std::vector<BundleInfo>> plugins;
  std::map<std::string, CredentialInfo> credentials;
  std::map<std::string, std::map<std::string, nlohmann::json>> projections;
  std::uint64_t revision = 0;
  // Grows with each change of the session list and the workspaces (their sessions, the archived
  // and pinned ids, a title or running state): what copies or groups a long list follows this,
  // since `revision` grows with every event of the open session too.
  std::uint64_t list_revision = 0;
  // Grows with each control projection folded, which leaves `revision` (and what is cached by it)
  // alone: what reads the projections (the queue, the session's preset and model) follows this.
  std::uint64_t projections_revision = 0;
  bool workspaces_loaded = false;
  bool sessions_loaded = false;  // a session list has arrived
  Connection connection = Connection::NotYet;
  std::string disconnect_reason;  // the Host client's text for the last drop (while disconnected)
  bool token_refused = false;     // the Host refused the token: the client waits for a new start
  // A request has waited a while and nothing came from the Host meanwhile (while connected).
  bool host_not_answering = false;
  // What the client found wrong with the peer on the Host's port at the last drop, if anything.
  protocol::ev::PeerFault disconnect_fault = protocol::ev::PeerFault::None;
  // A new events stream began and the cards it has not sent again may be ones the Host no longer
  // holds: `drop_cards_not_resent` settles them.
  bool cards_unsettled = false;
  // The session the Host failed to follow, as a Host does that does not have it (one restarted
  // without it, or that cleaned it away): nothing more comes of it. Cleared when the Host sends a
  // snapshot of it again.
  std::optional<std::string> session_not_on_host;
};

// Folds one event into the model and returns the follow-up requests in order.
std::vector<SessionModelEffect> apply_host_event(SessionModel& model, protocol::HostEvent event);

// Selects a session: the open session, when it is another one, is kept among the sessions seen
// before (the oldest of them dropped past the bounds, and the one left itself when it alone is
// past them), and a kept transcript of the chosen one becomes the open session again; then the
// id is recorded. The events of the transcripts dropped go to `released_records`.
void set_selected_session(SessionModel& model, std::string_view id);
inline constexpr std::size_t kept_session_limit = 4;
// What the kept transcripts may hold in all, as the bytes of their records, items and trace rows
// (transcript_held_bytes): a small event holds some 300 bytes, a tool's result as many as its
// output, and the window's parsed replies of them about as much again.
inline constexpr std::size_t kept_byte_budget = std::size_t(40) << 20;

// The title shown for the selected session ("No session" when none is selected).
std::string session_title(const SessionModel& model);

// Queries on the control projections of one session.
std::optional<ModelSelection> read_model_selection(const SessionModel& model, std::string_view session_id);
std::vector<InboxItem> read_next_turn_inbox(const SessionModel& model, std::string_view session_id);
std::optional<std::string> read_permission_preset(const SessionModel& model, std::string_view session_id);

// An action on one item of a session's next-turn inbox, and its JSON for session/updateQueue.
namespace inbox_action {
struct Edit {
  std::string text;
};
struct Remove {};
struct Steer {};
struct Move {
  std::optional<std::string> before;
};
}  // namespace inbox_action
using InboxItemAction = std::variant<inbox_action::Edit, inbox_action::Remove, inbox_action::Steer, inbox_action::Move>;
nlohmann::json inbox_action_json(const InboxItemAction& action);

// The first question request with this event id.
const PendingQuestion* find_question_request(const SessionModel& model, std::string_view event_id);

// Starts the answer to the interaction `event_id`: marks its cards as answering, clears an earlier
// refusal and gives the client id the answer must carry (the current events stream's, else the
// card's own). Nothing when no card has the id or an answer to it is already on its way.
// `answer` is kept with the card and becomes its trace once the Host takes the answer.
std::optional<std::string> begin_answer(SessionModel& model, std::string_view event_id, std::string answer = {});
// The client id `begin_answer` would give, without starting the answer: nothing when no card has
// the id, an answer to it is already on its way, or its card waits for the Host to send it again
// after a reconnect (the Host that sent it may not hold it: an answer to it would carry an event
// id the Host does not know).
std::optional<std::string> answer_client_id(const SessionModel& model, std::string_view event_id);
// The card waits for the current events stream to send it again (after a reconnect).
template <class Card>
bool card_waits_for_host(const Card& card) {
  return !card.resent;
}
// The Host's refusal of an answer says that the interaction is not open any more (it ended, or
// the Host started anew without it).
bool answer_not_open(std::string_view code);
// The Host's failure says that it does not know the method called (an older or other Host).
bool names_unknown_method(std::string_view code, std::string_view message);
// Whether an error's code is the Host's own answer ("session/not-found"): not the client's
// ("host/…", "client/…") nor the transport's words (a method and URL, "read RPC response"), which
// tell of a Host not reached or an answer lost on its way back.
bool host_refusal_code(std::string_view code);

// After a reconnect, once the Host has had its time to send its pending interactions again: the
// cards it did not send are ones it no longer holds, and go. Gives how many went.
std::size_t drop_cards_not_resent(SessionModel& model);

// The line that tells of a refused Host call: "{refused} {context} [{code}]: {message}", or
// "{refused} {context}: {message}" without a code; `refused` is the interface's "Host refused".
std::string refusal_line(std::string_view refused, std::string_view context, std::string_view code,
                         std::string_view message);

// Listed sessions in no workspace and not archived, in list order.
std::vector<std::string> unassigned_session_ids(const SessionModel& model);

// The catalogue model that the open session would use.
const ModelCatalogModel* find_current_catalog_model(const SessionModel& model);
// The first usable (not broken) agent preset with this id.
const AgentPresetRow* find_agent_preset(const SessionModel& model, std::string_view id);
// Nothing when a plugin change did not fail; else the Host's own words on why, trimmed, or an empty
// text when it gave none (its code is for the log, not for the user).
std::optional<std::string> change_failure_reason(const ChangeResult& result);

}  // namespace veknative::model
