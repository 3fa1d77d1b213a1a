// Workspace records: workspaces, the workspace baseline, directory listings and file texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

struct WorkspaceView {
  std::string workspace_id;  // required
  std::string path;
  std::string title;  // required
  std::vector<std::string> session_ids;
};

struct WorkspaceBaseline {
  std::vector<WorkspaceView> items;
  std::vector<std::string> archived_session_ids;
  std::vector<std::string> pinned_session_ids;
};

struct WorkspaceDirectoryEntry {
  std::string name;  // required
  std::string kind;  // required; the key "type"; a folder is "directory"
  std::optional<double> size;
};

struct WorkspaceDirectoryListing {
  std::string path;
  std::vector<WorkspaceDirectoryEntry> entries;
  bool truncated = false;
};

struct WorkspaceFileText {
  std::string absolute_path;
  std::string text;
  double lines = 0;
  bool eof = false;
  std::optional<double> bytes;
};

Result<WorkspaceView> read_workspace_view(nlohmann::json value);
Result<std::vector<WorkspaceView>> read_workspace_views(nlohmann::json value);
Result<WorkspaceBaseline> read_workspace_baseline(nlohmann::json value);
Result<WorkspaceDirectoryListing> read_workspace_directory_listing(nlohmann::json value);
Result<std::vector<WorkspaceDirectoryEntry>> read_workspace_directory_entries(nlohmann::json value);
Result<WorkspaceDirectoryEntry> read_workspace_directory_entry(nlohmann::json value);
Result<WorkspaceFileText> read_workspace_file_text(nlohmann::json value);

std::string debug_string(const WorkspaceView& r);
std::string debug_string(const WorkspaceBaseline& r);
std::string debug_string(const WorkspaceDirectoryEntry& r);
std::string debug_string(const WorkspaceDirectoryListing& r);
std::string debug_string(const WorkspaceFileText& r);

}  // namespace vek::wire
