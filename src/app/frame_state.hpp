// App state of the Host replies that end a wait (plugins, completion, default permission), of the
// services the window starts, and of the file preview with its derived content.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/notice.hpp"
#include "protocol/host_command.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

// The plugin panel's requests in flight and the last failure of the plugin manager.
struct PluginPanelState {
  std::optional<std::string> bundle_in_flight;  // the bundle whose enable/disable change runs
  bool installing = false;
  bool list_busy = false;                   // the bundle list is being loaded
  std::optional<NoticeText> error;          // the last plugin request's failure, shown over the list
  std::string install_spec;                 // the install field
  std::optional<NoticeText> install_error;  // worded when drawn
};

// The one-shot text completion's answer.
struct CompletionResult {
  std::string text;  // the completion, or the error message
  bool failed = false;
  friend bool operator==(const CompletionResult&, const CompletionResult&) = default;
};

// The completion requests sent and not yet answered, by the request's id: the answer carries the
// id back and goes to the purpose that asked.
struct CompletionRequests {
  struct Request {
    std::string request_id;
    std::string purpose;
  };
  std::vector<Request> waiting;
  std::uint64_t serial = 0;  // numbers the requests' ids
};

// An attachment asked for with "session/attachment" whose bytes have not arrived yet.
struct PendingAttachmentLoad {
  std::string session_id;
  protocol::AttachmentRef attachment;
};

}  // namespace veknative::app
