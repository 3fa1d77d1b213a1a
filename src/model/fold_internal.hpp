// The visitor that folds one Host event into the session model (shared by the fold sources).
#pragma once

#include <vector>

#include "model/session_model.hpp"
#include "model/status_note.hpp"

namespace veknative::model::detail {

namespace ev = protocol::ev;

struct Fold {
  SessionModel& m;
  std::vector<SessionModelEffect>& effects;
  bool bump = true;  // the revision grows after the event unless an arm clears this

  // The note for the status line; the window words it.
  void status(Note note, std::vector<std::pair<std::string, std::string>> values = {}) {
    m.status_note = StatusNote{note, std::move(values)};
  }
  void status_text(std::string text) { status(Note::Text, {{"text", std::move(text)}}); }
  bool is_open(const std::string& session_id) const {
    return m.open_session && m.open_session->session_id == session_id;
  }

  // Connection and sessions.
  void operator()(ev::Connected&&);
  void operator()(ev::Disconnected&&);
  void operator()(ev::Error&&);
  void operator()(ev::SessionList&&);
  void operator()(ev::SessionCreated&&);
  void operator()(ev::Snapshot&&);
  void operator()(ev::Event&&);
  void operator()(ev::GoalSnapshot&&);
  void operator()(ev::PageLoaded&&);
  void operator()(ev::AssistantFrame&&);
  void operator()(ev::FollowEnded&&);
  void operator()(ev::PromptAccepted&&);
  void operator()(ev::SearchResults&&);
  void operator()(ev::SessionRenamed&&);
  void operator()(ev::SessionForked&&);
  void operator()(ev::SessionExported&&);
  void operator()(ev::CommandExecuted&&);
  void operator()(ev::CommandFailed&&);
  void operator()(ev::Emit&&);
  // Interactions.
  void operator()(ev::Waterfall&&);
  void operator()(ev::WaterfallCancelled&&);
  void operator()(ev::EventAnswered&&);
  void operator()(ev::HostAnswering&&);
  // The interaction was answered: its cards go, and the answer stays as a line.
  void settle_answered(const std::string& event_id);
  // Control projections.
  void operator()(ev::ControlBaseline&&);
  void operator()(ev::ControlProjection&&);
  void operator()(ev::SessionProjections&&);
  void operator()(ev::ModelSelected&&);
  // Workspaces.
  void operator()(ev::WorkspaceBaseline&&);
  void operator()(ev::WorkspaceReplace&&);
  void operator()(ev::WorkspaceUpsert&&);
  void operator()(ev::WorkspaceCreated&&);
  void operator()(ev::WorkspaceRemoved&&);
  void operator()(ev::WorkspaceOrder&&);
  void operator()(ev::WorkspaceArchived&&);
  void operator()(ev::WorkspacePinned&&);
  // Models, settings and plugins.
  void operator()(ev::ModelCatalog&&);
  void operator()(ev::ProviderDirectory&&);
  void operator()(ev::CredentialsDescribed&&);
  void operator()(ev::CredentialsStored&&);
  void operator()(ev::ModelsAdded&&);
  void operator()(ev::ModelsAddFailed&&);
  void operator()(ev::ModelDeleted&&);
  void operator()(ev::ModelDeleteFailed&&);
  void operator()(ev::ModelUpdated&&);
  void operator()(ev::ModelUpdateFailed&&);
  void operator()(ev::PermissionCatalog&&);
  void operator()(ev::AgentPresets&&);
  void operator()(ev::SettingsLoaded&&);
  void operator()(ev::SettingsNamespaceUpdated&&);
  void operator()(ev::PluginsLoaded&&);
  void operator()(ev::BundleChanged&&);
  void operator()(ev::PluginInstalled&&);
  void operator()(ev::CloudArtifactTested&&);
  // Files, jobs, schedules and the terminal.
  void operator()(ev::WorkspaceDirectoryLoaded&&);
  void operator()(ev::WorkspaceFileLoaded&&);
  void operator()(ev::FileWatchReady&&);
  void operator()(ev::FileWatchChanged&&);
  void operator()(ev::JobsList&&);
  void operator()(ev::JobKilled&&);
  void operator()(ev::JobFollowFrame&&);
  void operator()(ev::SchedulesList&&);
  void operator()(ev::ScheduleCatalog&&);
  void operator()(ev::ScheduleDeleted&&);
  void operator()(ev::TerminalOpened&&);
  void operator()(ev::TerminalFrame&&);
  void operator()(ev::TerminalClosed&&);
  // Kinds the application handles itself: only the revision changes.
  void operator()(ev::CollabWorktreeEntered&&) {}
  void operator()(ev::QueueUpdated&&) {}
  void operator()(ev::Completion&&) {}
  void operator()(ev::AttachmentLoaded&&) {}
  void operator()(ev::FileBytesLoaded&&) {}
  void operator()(ev::ExplorerDirectoryLoaded&&) {}
  void operator()(ev::FilePageLoaded&&) {}
  void operator()(ev::DesktopCapabilitiesLoaded&&) {}
  void operator()(ev::PathOpened&&) {}
};

// A debug line for a payload whose shape did not match (the fold then changes nothing more).
void log_skipped(std::string_view what);

}  // namespace veknative::model::detail
