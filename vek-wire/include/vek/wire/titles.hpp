// Display data derived from Host records: session titles, the custom-model settings location,
// provider lookup and the sidebar's session groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/records/workspace.hpp"

namespace vek::wire {

// The title a session is shown under: its override, else projections.values.title (a string, or
// an object with a string "title"), else "Session " and the id up to its first hyphen.
std::string title_from_values(const SessionSummary& session);

// Where custom models of a provider are stored in the Host's settings.
struct SettingsLocation {
  std::string settings_ns;
  std::vector<std::string> settings_path;
  friend bool operator==(const SettingsLocation&, const SettingsLocation&) = default;
};

// The first provider under "providers" in the "llm-pi-ai" namespace, else the first under
// "providers" in any namespace, else nothing.
std::optional<SettingsLocation> provider_settings_location(const std::vector<ConfigurableProvider>& configurable);

bool contains_provider_id(const std::vector<LlmProviderInfo>& providers, std::string_view id);

// True when some row's `id` equals `id` byte for byte (rows of any record with an `id` text).
template <class Row>
bool contains_model_id(const std::vector<Row>& rows, std::string_view id) {
  for (const auto& row : rows) {
    if (row.id == id) return true;
  }
  return false;
}

inline constexpr std::string_view kOtherSessionsTitle = "Other sessions";
inline constexpr std::string_view kArchivedTitle = "Archived";

struct SidebarGroup {
  std::optional<std::string> workspace_id;  // absent for "Other sessions" and "Archived"
  std::string title;
  std::vector<SessionSummary> sessions;  // copies, in display order
};

// The same groups pointing into the list they were made from (valid while it is left alone): a
// long sidebar's views group thousands of sessions each frame without copying one.
struct SidebarGroupRefs {
  std::optional<std::string> workspace_id;
  std::string title;
  std::vector<const SessionSummary*> sessions;  // in display order
};

// One group per workspace that has sessions, then "Other sessions", then (only with
// `show_archived`) "Archived". Pinned sessions come first; forks follow their parent when it is in
// the same group. Does not change its inputs.
std::vector<SidebarGroup> group_sessions_for_sidebar(const std::vector<SessionSummary>& sessions,
                                                     const std::vector<std::string>& archived_ids,
                                                     const std::vector<std::string>& pinned_ids,
                                                     const std::vector<WorkspaceView>& workspaces, bool show_archived);
std::vector<SidebarGroupRefs> group_session_refs_for_sidebar(const std::vector<SessionSummary>& sessions,
                                                             const std::vector<std::string>& archived_ids,
                                                             const std::vector<std::string>& pinned_ids,
                                                             const std::vector<WorkspaceView>& workspaces,
                                                             bool show_archived);

}  // namespace vek::wire
