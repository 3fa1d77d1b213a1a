// Handlers of the files feature on its own record: the project tree of the left rail (folders,
// the entry menu, the name prompt, the file clipboard, moves to the trash and their undo), the
// file preview's controls, the readers and the reader's table of contents, and the side files
// pane (the picture viewer it covers closes through its message). The changes on disk run as tasks
// on the blocking pool through the project's file operations, always inside the project's folder;
// their outcomes come back as messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"

#define VEK_FILES_HANDLERS(X) \
  X(FilesDerivedRefresh, derived_refresh) \
  X(FilesChangedReload, changed_reload) \
  X(ExplorerFolderToggled, folder_toggled) \
  X(ExplorerReload, tree_reload) \
  X(FilePreviewClose, preview_close) \
  X(FilePreviewSourceToggled, preview_source_toggled) \
  X(FilePreviewLoadMore, preview_load_more) \
  X(FilePreviewCopyText, preview_copy_text) \
  X(ReaderClose, reader_close) \
  X(ReaderHeadingSelected, reader_heading_selected) \
  X(ReaderScrolled, reader_scrolled) \
  X(ReaderTocScrolled, reader_toc_scrolled) \
  X(ProjectTreeScrolled, tree_scrolled) \
  X(FilePreviewEditorAction, preview_editor_action) \
  X(TreePreviewOpenExternally, pane_open_externally) \
  X(FilePreviewOpenExternally, preview_open_externally) \
  X(FilePreviewOpenDefault, preview_open_default) \
  X(FileMenuOpen, file_menu_open) \
  X(FileMenuClose, file_menu_close) \
  X(FileMenuAction, file_menu_action) \
  X(NamePromptEdited, name_prompt_edited) \
  X(NamePromptConfirm, name_prompt_confirm) \
  X(NamePromptCancel, name_prompt_cancel) \
  X(TrashConfirm, trash_confirm) \
  X(TrashCancel, trash_cancel) \
  X(TrashUndo, trash_undo) \
  X(FileOpFinished, file_op_finished) \
  X(FileDownloadTargetChosen, download_target_chosen) \
  X(TrashFinished, trash_finished) \
  X(DirWatchToggle, dir_watch_toggle) \
  X(FilePreviewListFolder, pane_list_folder) \
  X(FilePreviewParentFolder, pane_parent_folder) \
  X(FilePreviewReveal, pane_reveal) \
  X(FilePreviewCopyFile, pane_copy_file) \
  X(FilePreviewToggle, file_preview_toggle) \
  X(PanePictureShow, pane_picture_show) \
  X(MarkdownReaderOpen, markdown_reader_open) \
  X(MarkdownReaderClose, markdown_reader_close) \
  X(CodeReaderClose, code_reader_close) \
  X(CodeReaderCopied, code_reader_copied) \
  X(CodeReaderSourceToggle, code_reader_source_toggle) \
  X(CodeReaderZoomStep, code_reader_zoom_step) \
  X(CodeReaderZoomReset, code_reader_zoom_reset) \
  X(FileTreeNoticeClear, tree_notice_clear) \
  X(FilePreviewOpenLink, pane_open_link) \
  X(TreePreviewClose, pane_close) \
  X(FilesPaneClose, files_pane_close) \
  X(FilesPaneHide, files_pane_hide) \
  X(CodeReaderOpen, code_reader_open) \
  X(ReaderDocumentWait, reader_document_wait) \
  X(PreviewedFileReadingKeep, previewed_file_reading_keep)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
class App;

// The document the reader shows for a source: 0 the file preview, 1 the files pane's markdown
// file, 2 the markdown text kept for the reader; none when that source has no text.
std::optional<ReaderDocument> reader_document(const FilesSlice& files, std::uint8_t source);
// The reader over a document, in the colours of the appearance (1 light, else dark).
CodeView reader_view(std::uint8_t appearance, ReaderDocument document);
}  // namespace veknative::app

namespace veknative::app::files_feature {

using toolkit::Task;

#define VEK_DECLARE_FILES_HANDLER(Kind, fn) Task fn(FilesSlice& state, Context& context, Message& message);
VEK_FILES_HANDLERS(VEK_DECLARE_FILES_HANDLER)
// The preview of a file of a session opens (a document shows as a card) and the Host is asked for
// its first page or its bytes; the room's handler (room.hpp) closed what belonged to the view before.
VEK_DECLARE_FILES_HANDLER(FilePreviewOpen, preview_open)
#undef VEK_DECLARE_FILES_HANDLER

// Folds an open folder, or opens it and lists it unless its listing is loaded.
void toggle_folder(ProjectTree& tree, EffectSink& effects, const std::string& path);
// The tree lists `folder` again, or its root and every open folder when none is given.
void reload_tree(ProjectTree& tree, EffectSink& effects, std::optional<std::string> folder = std::nullopt);

// Where a session's project tree opens: its working folder, and the workspace listing the session
// with its title (else the folder's last component); none when the session has no folder.
struct TreePlace {
  std::string root;
  std::optional<std::string> workspace_id;
  std::string title;
};
std::optional<TreePlace> tree_place(const model::SessionModel& model, const std::string& session_id);
// The tree opens afresh on a session's folder (its rows from the top, nothing of the last tree
// but the file clipboard's entry), is listed and watched; the status line says what it explores.
void open_tree(ProjectTree& tree, EffectSink& effects, const std::string& session_id, TreePlace place);
// The tree goes with everything it held but the file clipboard, and the folder is no longer watched.
void close_tree(ProjectTree& tree, EffectSink& effects);

// The folder part of a path ("/a/b" gives "/a", "/a" gives "/"), and its last component (the
// path itself when it has none).
std::string parent_folder(std::string_view path);
std::string file_name_or_path(std::string_view path);
// What of a name its field selects as it opens, from and to in UTF-16 units as the field counts:
// a file's name without its leading dots and without its extension (the last dot's, with a ".tar"
// before it: "archive" of archive.tar.gz, "env" of .env.local and of .env), a folder's whole name.
struct NameStem {
  int from = 0;
  int to = 0;
  bool operator==(const NameStem&) const = default;
};
NameStem name_stem_units(std::string_view name, bool folder);

// A link target of the transcript or the pane as a path: absolute paths, URLs and drive paths
// stay as they are; others are joined to the base folder.
std::string resolve_link_path(std::string_view target, const std::optional<std::string>& base);

// The reader's table of contents against where its sections and entries were laid out. The
// document column has 18 units above its first section and 10 between sections; the entries are
// stacked 2 units apart.
// The entry whose section the document shows at `offset` (0 when none is known).
std::size_t reader_toc_entry_at(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout, float offset);
// The top of an entry's section in the document column, once every height above it is measured.
std::optional<float> reader_section_top(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout,
                                        std::size_t entry);
// The offset the table of contents scrolls to so that `current` is in view; none when it already
// is or a height it needs is not measured yet.
std::optional<float> reader_toc_reveal(const MarkdownReaderState& reader, const toolkit::LayoutQuery& layout,
                                       std::size_t current, float toc_offset);

// The "file://" address of an absolute path, percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace veknative::app::files_feature
