// App state of the Host replies that end a wait (plugins, completion, default permission), of the
// services the window starts, and of the file preview with its derived content.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/host_command.hpp"
#include "toolkit/markdown.hpp"
#include "toolkit/text_editor.hpp"

namespace veknative::app {

// The plugin panel's requests in flight. The list-loading mark and the plugin error are the
// session model's `plugins_busy` and `plugins_error`.
struct PluginPanelState {
  std::optional<std::string> bundle_in_flight;  // the bundle whose enable/disable change runs
  bool installing = false;
  std::string install_spec;  // the install field
  std::optional<std::string> install_error;
};

// The one-shot text completion's answer.
struct CompletionResult {
  std::string text;     // the completion, or the error message
  bool failed = false;
  friend bool operator==(const CompletionResult&, const CompletionResult&) = default;
};

// An attachment asked for with "session/attachment" whose bytes have not arrived yet.
struct PendingAttachmentLoad {
  std::string session_id;
  protocol::AttachmentRef attachment;
};

// The relay sign-in form (the command line's relay options, then a stored session or the saved
// relay preferences fill it).
struct RelayAccountForm {
  std::string base_url;
  std::string account;
  std::string password;
  std::optional<std::string> invite;
};

// The self-update settings and the state of the last check.
struct UpdaterSettings {
  std::string update_server;
  std::optional<std::string> update_source, update_manifest, update_channel;
  bool automatic_check = false;
  bool check_running = false;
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

}  // namespace veknative::app
