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

}  // namespace veknative::app
