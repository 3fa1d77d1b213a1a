// The files pane, the explorer of the working folder, the file preview with its reader, the file
// tree preview and the full-window readers: the feature's record and the records it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/files/payloads.hpp"
#include "app/core/notice.hpp"
#include "app/core/overlay.hpp"
#include "app/kit/input.hpp"
#include "app/kit/layers.hpp"
#include "model/session_model.hpp"
#include "toolkit/core.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/text/text_editor.hpp"
#include "vek/wire/shared_text.hpp"

namespace veknative::app {

// The files pane's name prompt: a new file (kind 0) or folder (1) in `folder`, or a rename (2).
struct NamePrompt {
  std::string folder;
  std::string input;
  std::optional<std::string> target;
  std::uint8_t kind = 0;
};

// The file preview panel (none while closed) with the content derived from its text.
struct FilePreview {
  std::string scope;  // the session whose file it is
  std::string path;
  std::string text;
  bool eof = false;                                        // every line has arrived
  std::optional<std::uint64_t> size;                       // the file's size in bytes, when known
  std::optional<std::string> media_type;                   // of bytes that came whole ("GET /api/file")
  std::shared_ptr<const std::vector<std::uint8_t>> image;  // the picture, for picture previews
  // The drawable forms of a picture's or an SVG's bytes, made once when they arrive; the toolkit
  // decodes them when they are first drawn.
  std::optional<toolkit::ImageHandle> picture;
  std::optional<toolkit::SvgHandle> drawing;
  std::optional<NoticeText> error;  // worded when drawn
  std::uint64_t lines_loaded = 0;
  bool show_source = false;
  bool loading = false;
  bool is_document = false;
  bool is_attachment = false;
  std::uint8_t kind = 4;  // 0 markdown, 1 HTML, 2 SVG, 3 picture, 4 text, 5 document
  std::optional<toolkit::markdown::Document> markdown;
  std::optional<std::pair<std::string, std::size_t>> markdown_key;  // path and text length
  // The read-only text content (copies share it); views count their uses.
  std::optional<toolkit::EditorContent> content;
  std::uint64_t content_uses = 0;
  std::optional<std::pair<std::string, bool>> content_key;  // path and show_source
  std::size_t content_bytes = 0;                            // of `text` when the content was made or last grew
};

// The reader's document: the texts it was built from and an identity that changes with them.
struct ReaderDocument {
  std::string source;
  std::string title;
  std::uint64_t identity = 0;
  std::size_t headings = 0;
  friend bool operator==(const ReaderDocument&, const ReaderDocument&) = default;
};

// A colour of the reader's style, 8-bit channels, opaque.
struct ReaderColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const ReaderColor&, const ReaderColor&) = default;
};

// The reader over the file preview or the file tree preview. Its layout (the document parsed once,
// cut at its headings, with the heights the view measures) is built with the document.
struct CodeView {
  ReaderDocument document;
  std::shared_ptr<const MarkdownReaderState> layout;
  std::string font = "Inter";
  ReaderColor background, text, accent;
  float scroll = 0.0f;
  float toc_scroll = 0.0f;  // of the table of contents
  std::size_t heading = 0;  // the highlighted entry of the table of contents
};

// The project tree's entry menu; it opens in the window's overlay slot.
using FileMenu = overlay::FileMenu;

// A code block shown full-window: drawn as a diagram when it is one, else as its source.
struct CodeReader {
  std::string language;
  vek::wire::SharedText code;    // shared with the block it was opened from
  std::uint64_t zoom_level = 2;  // index into the zoom steps
  bool copied = false;
  bool source = false;  // show the code instead of the drawn diagram
};

// A markdown document shown full-window, parsed when the reader opens.
struct MarkdownReader {
  std::string title;
  std::string markdown;
  toolkit::markdown::Document document;  // parsed when the reader opens
};

// The file tree preview's file shown as a card because it has no text.
struct TreePreviewExternal {
  bool size_known = false;
  std::uint64_t size = 0;
  std::string path;
  friend bool operator==(const TreePreviewExternal&, const TreePreviewExternal&) = default;
};

// The tree's own copy and cut buffer, apart from the system clipboard.
struct FileClipboard {
  std::string path;
  bool cut = false;
  friend bool operator==(const FileClipboard&, const FileClipboard&) = default;
};

// What the Host answered for one folder of the project tree: its entries, sorted as the tree shows
// them, and whether it sent only the first page of them; or its refusal, with no entries.
struct DirListing {
  std::vector<model::ExplorerRow> entries;
  bool truncated = false;
  std::optional<std::string> error;
  friend bool operator==(const DirListing&, const DirListing&) = default;
};

// The project tree of the left rail: the session folder's entries listed through the Host, the
// entry menu, the name prompt, the file clipboard, and moves to the trash with their undo. The
// file operations run on this computer's disk, always inside `root`.
struct ProjectTree {
  bool open = false;                      // the rail shows the tree
  std::optional<std::string> session_id;  // the session whose folder it shows
  std::optional<std::string> scope;       // the Host's file scope of every listing; none: no tree
  std::optional<std::string> root;        // the session's working folder
  std::string title;
  std::optional<std::string> workspace_id;
  std::optional<std::string> selected;  // the file last opened in the preview
  std::set<std::string> expanded;
  // Answered listings by folder; a folder without an entry is not loaded (or is being asked for).
  std::map<std::string, DirListing> listings;
  std::optional<std::string> error;  // of the awaited listing
  bool reload_pending = false;
  std::optional<std::string> last_request;  // the folder of the last listing request
  std::optional<NamePrompt> name_prompt;
  std::optional<std::string> pending_trash;  // awaits the user's confirmation
  std::optional<std::string> undo_name;      // the entry the undo offer names after a move to the trash
  std::optional<TrashReceipt> last_trash;    // what the undo restores (once)
  std::optional<FileClipboard> clipboard;
  std::optional<NoticeText> notice;  // the tree's last confirmation or refusal
  bool op_running = false;           // a trash, restore, paste or download runs
  // Where the rows are scrolled to and how tall their area was, as its last scroll said: the
  // view builds the rows near there.
  float scroll_offset = 0.0f;
  float scroll_viewport = 0.0f;
};

// The side files pane: the folder it browses through the Host and the file it shows.
struct FilesPane {
  std::uint8_t open = 0;
  std::optional<std::string> base;    // the folder it was opened at; never left upwards
  std::optional<std::string> folder;  // the folder shown
  std::optional<NoticeText> error;    // worded when drawn
  bool watch_active = false;
  model::WorkspaceFilesState listing;    // the Host's listing and the file read for it
  std::optional<std::string> requested;  // the file asked for, or shown
  bool loading = false;
  std::optional<std::string> shown;  // the file whose text is shown
  std::string text;
  std::optional<toolkit::markdown::Document> markdown;
  std::optional<std::pair<std::string, std::size_t>> markdown_key;
  bool source = false;  // show the source instead of the rendered form
  std::optional<TreePreviewExternal> external;
  std::optional<Picture> image;
  std::optional<std::string> image_key;
};

struct FilesSlice {
  ProjectTree tree;
  FilesPane pane;
  bool open_at_start = false;  // --files: the pane opens once a session is selected
  bool files_opened = false;
  bool files_changed = false;               // a watched folder changed: the tree and the pane list again
  std::optional<FilePreview> file_preview;  // none: the preview panel is closed
  std::optional<CodeView> code_view;        // none: the reader is closed
  std::uint8_t code_view_source = 0;        // 0 the file preview, 1 the files pane
  std::optional<CodeReader> code_reader;
  std::optional<MarkdownReader> markdown_reader;
  std::optional<std::filesystem::path> reader_pending_document;  // a dropped Markdown file shown in the reader
  std::optional<std::filesystem::path> previewed_file_reading;   // the reader's file being read to attach it
  std::map<std::string, bool> preview_source_by_path;            // per file: the preview shows the source
};

}  // namespace veknative::app
