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

#include "app/window/input.hpp"
#include "model/session_model.hpp"
#include "toolkit/core.hpp"
#include "toolkit/markdown.hpp"
#include "toolkit/text_editor.hpp"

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
  bool eof = false;                          // every line has arrived
  std::optional<std::uint64_t> size;         // the file's size in bytes, when known
  std::optional<std::string> media_type;     // of bytes that came whole ("GET /api/file")
  std::shared_ptr<const std::vector<std::uint8_t>> image;  // the picture, for picture previews
  std::optional<std::string> error;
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

// The reader over the file preview or the file tree preview.
struct CodeView {
  ReaderDocument document;
  std::string font = "Inter";
  ReaderColor background, text, accent;
  float scroll = 0.0f;
  std::size_t heading = 0;
};

// The project tree's entry menu.
struct FileMenu {
  std::string path;
  toolkit::Point anchor;
  bool is_directory = false;
  bool in_workspace = true;
};

// A code block shown full-window: drawn as a diagram when it is one, else as its source.
struct CodeReader {
  std::string language;
  std::string code;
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

struct FilesSlice {
  std::optional<std::string> explorer_root;
  std::set<std::string> explorer_expanded;
  std::map<std::string, std::vector<model::ExplorerRow>> explorer_listings;
  std::optional<std::string> explorer_error;
  bool explorer_reload_pending = false;
  std::optional<std::string> explorer_last_request;
  std::string explorer_title;
  std::optional<std::string> explorer_workspace_id;
  std::optional<NamePrompt> name_prompt;
  std::optional<std::string> explorer_pending_trash;
  bool files_opened = false;
  std::optional<FilePreview> file_preview;  // none: the preview panel is closed
  std::optional<CodeView> code_view;        // none: the reader is closed
  std::uint8_t code_view_source = 0;        // 0 the file preview, 1 the file tree preview
  std::optional<std::string> tree_preview_path;
  std::string tree_preview_text;
  std::optional<toolkit::markdown::Document> tree_preview_markdown;
  std::optional<std::pair<std::string, std::size_t>> tree_preview_key;
  std::uint8_t file_tree_open = 0;
  bool files_changed = false;
  std::optional<std::string> file_tree_path;
  std::optional<std::string> explorer_scope;
  bool files_pane_open = false;                       // the files pane is shown
  std::optional<std::string> files_pane_session_id;  // the session whose folder it shows
  std::optional<FileMenu> file_menu;     // the project tree menu
  std::optional<CodeReader> code_reader;
  bool tree_preview_source = false;  // the file tree preview shows the source
  // The file tree preview's read: the file asked for, whether its answer is awaited, the error of
  // a failed request and the file shown as a card because it has no text.
  std::optional<std::string> tree_preview_requested;
  bool tree_preview_loading = false;
  std::optional<std::string> file_tree_error;
  std::optional<TreePreviewExternal> tree_preview_external;
  std::optional<MarkdownReader> markdown_reader;
  std::optional<std::filesystem::path> reader_pending_document;  // a dropped Markdown file shown in the reader
  std::optional<std::filesystem::path> previewed_file_reading;   // the reader's file being read to attach it
  std::optional<std::string> open_path_result;  // the last open or reveal on the Host's desktop, for the file views
  std::optional<Picture> preview_image;  // the picture of the file tree preview
  std::optional<std::string> preview_image_key;
};

}  // namespace veknative::app
