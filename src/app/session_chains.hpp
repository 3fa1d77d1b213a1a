// Host replies that carry on the chains of several Host calls: opening a session the session model
// asks for, the first prompt of a session that does not exist yet, adding a project, and a rewind.
#pragma once

#include <optional>
#include <string>

#include "protocol/host_event.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
struct ComposerRoom;
struct SessionsSlice;
struct TranscriptSlice;
}  // namespace veknative::app

namespace veknative::app::replies {

// What the steps after the fold need of the event, copied before the fold takes it.
struct SessionCapture {
  std::optional<std::string> created_session;         // SessionCreated
  std::optional<std::string> created_workspace_path;  // WorkspaceCreated: the requested path
  std::string created_workspace_id, created_workspace_title;
  bool create_session_failed = false;    // Error of "session/create"
  bool create_workspace_failed = false;  // Error of "workspace/create"
  bool disconnected = false;
  bool workspace_archived = false;
};
SessionCapture sessions_capture(const protocol::ev::SessionCreated& created);
SessionCapture sessions_capture(const protocol::ev::WorkspaceCreated& created);
SessionCapture sessions_capture(const protocol::ev::Error& error);
SessionCapture sessions_capture(const protocol::ev::Disconnected& lost);
SessionCapture sessions_capture(const protocol::ev::WorkspaceArchived& archived);

// What the chains work on: the composer's room (its record, the overlay, the queue store and the
// effects sink, which takes their Host commands, tasks and status lines in order),
// the sessions' record, the session model, whose selection they move, and the transcript.
struct SessionChainRoom {
  ComposerRoom& composer;
  SessionsSlice& sessions;
  model::SessionModel& session_model;
  TranscriptSlice& transcript;
};

// Archived sessions while nothing is selected and no project is being added: the composer
// leaves its session.
void workspace_archived_after(SessionChainRoom& room, const SessionCapture& capture);
// The add-project chain: abandoned after its failures and a lost connection, carried on by
// WorkspaceCreated.
void add_project_after(SessionChainRoom& room, const SessionCapture& capture);
// A new session: selected, and a first prompt that waited for it is sent.
void session_created_after(SessionChainRoom& room, const SessionCapture& capture);
// The session model's request to open a session (a fork, a session created elsewhere).
void open_session_from_host(SessionChainRoom& room, const std::string& session_id);

}  // namespace veknative::app::replies
