#include "records_desc.hpp"

using namespace vek::wire;
using vek::wire::detail::kDefault;
using vek::wire::detail::kRequired;

VEK_DEFINE_RECORD(WorkspaceView, "WorkspaceView", VEK_FIELD(WorkspaceView, workspace_id, "workspaceId", kRequired),
                  VEK_FIELD(WorkspaceView, path, "path", kDefault), VEK_FIELD(WorkspaceView, title, "title", kRequired),
                  VEK_FIELD(WorkspaceView, session_ids, "sessionIds", kDefault))

VEK_DEFINE_RECORD(WorkspaceBaseline, "WorkspaceBaseline", VEK_FIELD(WorkspaceBaseline, items, "items", kDefault),
                  VEK_FIELD(WorkspaceBaseline, archived_session_ids, "archivedSessionIds", kDefault),
                  VEK_FIELD(WorkspaceBaseline, pinned_session_ids, "pinnedSessionIds", kDefault))

VEK_DEFINE_RECORD(WorkspaceDirectoryEntry, "WorkspaceDirectoryEntry",
                  VEK_FIELD(WorkspaceDirectoryEntry, name, "name", kRequired),
                  VEK_FIELD(WorkspaceDirectoryEntry, kind, "type", kRequired),
                  VEK_FIELD(WorkspaceDirectoryEntry, size, "size", kDefault))

VEK_DEFINE_RECORD(WorkspaceDirectoryListing, "WorkspaceDirectoryListing",
                  VEK_FIELD(WorkspaceDirectoryListing, path, "path", kDefault),
                  VEK_FIELD(WorkspaceDirectoryListing, entries, "entries", kDefault),
                  VEK_FIELD(WorkspaceDirectoryListing, truncated, "truncated", kDefault))

VEK_DEFINE_RECORD(WorkspaceFileText, "WorkspaceFileText",
                  VEK_FIELD(WorkspaceFileText, absolute_path, "absolutePath", kDefault),
                  VEK_FIELD(WorkspaceFileText, text, "text", kDefault),
                  VEK_FIELD(WorkspaceFileText, lines, "lines", kDefault),
                  VEK_FIELD(WorkspaceFileText, eof, "eof", kDefault),
                  VEK_FIELD(WorkspaceFileText, bytes, "bytes", kDefault))

namespace vek::wire {

VEK_RECORD_READERS(WorkspaceView, read_workspace_view)
VEK_RECORD_READERS(WorkspaceBaseline, read_workspace_baseline)
VEK_RECORD_READERS(WorkspaceDirectoryEntry, read_workspace_directory_entry)
VEK_RECORD_READERS(WorkspaceDirectoryListing, read_workspace_directory_listing)
VEK_RECORD_READERS(WorkspaceFileText, read_workspace_file_text)
VEK_LIST_READER(WorkspaceView, read_workspace_views)
VEK_LIST_READER(WorkspaceDirectoryEntry, read_workspace_directory_entries)

}  // namespace vek::wire
