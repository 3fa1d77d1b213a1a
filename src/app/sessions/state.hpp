// The sessions: the sidebar with its groups, hovers and search, the session and workspace menus,
// renames and deletions, the new-session form and the sessions waiting to be opened or created: the
// feature's record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/kit/view_cache.hpp"
#include "toolkit/core.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "vek/wire/records/providers.hpp"

namespace veknative::app {

// The id the session's tab row is laid out under (the topic pill shows on a wide row).
inline constexpr const char* kSessionTabRowId = "session-tab-row";

// A new session waiting for a listed workspace; `workspace_id` none: any workspace will do.
struct PendingNewSession {
  std::optional<std::string> workspace_id;
};

// The new-session form; the App holds one while the form is open.
struct NewSessionForm {
  std::optional<std::string> workspace;     // the form's workspace id
  std::optional<std::string> pending_path;  // a picked folder that is not yet a workspace
  std::optional<std::string> preset;        // agent preset id
  std::optional<vek::wire::ModelSelection> model;
  std::optional<std::string> staged_reasoning;
  bool staged_reasoning_set = false;
  std::optional<std::string> permission;
  bool creating = false;  // the first prompt was sent and the session is being created
  bool locked = false;    // the form cannot be left with Escape
};

// The text field of the session and workspace rename bars; it takes the focus when a bar opens.
inline constexpr const char* kRenameInputId = "rename-input";
// The sidebar's search field; it takes the focus when the search opens.
inline constexpr const char* kSidebarSearchId = "sidebar-search";

struct SessionsSlice {
  // What the feature's views keep across frames: the usage view's count of turn and step ends.
  ViewCache view_cache;
  std::optional<std::string> remembered_session;
  // --auto-session: a connected Host that lists no session gets one, in --cwd when given.
  bool auto_session = false;
  std::optional<std::string> startup_cwd;
  bool default_workspace_requested = false;
  bool startup_session_requested = false;
  bool auto_selected = false;
  std::optional<std::string> projections_session;
  std::optional<PendingNewSession> pending_new_session;
  // menus and the new-session form
  std::optional<NewSessionForm> new_session;  // none: the form is closed
  std::optional<std::string> pending_project_path;
  std::string session_rename_text;
  std::optional<std::string> workspace_rename_target;
  std::string workspace_rename_text;
  std::optional<std::string> hovered_session;
  std::optional<std::string> hovered_workspace;
  bool ungrouped_header_hovered = false;           // the pointer is over the "Ungrouped" group header
  bool sidebar_flag = false;                       // archived sessions are listed in the sidebar
  bool sidebar_search_open = false;                // the sidebar's search box is shown
  bool sidebar_sort_by_title = false;              // sidebar rows are sorted by title
  std::set<std::string> collapsed_sidebar_groups;  // group keys: a workspace id or "other"
  // Where the sidebar's list stands scrolled and how tall its area is, as its last scroll said:
  // the view builds the rows near there only.
  float sidebar_scroll_offset = 0;
  float sidebar_scroll_viewport = 0;
  std::string session_search_text;
  std::string session_search_sent;
};

}  // namespace veknative::app
