// Payload types of the reply export's messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veknative::app {

// The save dialog's answer for a reply export: the chosen path (none: cancelled), the reply's
// item index and the format (0 PNG card, 1 HTML page).
struct ReplyExportTarget {
  std::optional<std::string> path;
  std::uint64_t index = 0;
  std::uint8_t format = 0;
  friend bool operator==(const ReplyExportTarget&, const ReplyExportTarget&) = default;
};
struct ExportedFile {
  std::string path;
  std::uint8_t format = 0;
  friend bool operator==(const ExportedFile&, const ExportedFile&) = default;
};

}  // namespace veknative::app
