// Payload types of the reply export's messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veknative::app {

struct PngCard;

// The save dialog's answer for a reply export: the chosen path (none: cancelled), the reply's
// item index and the format (0 PNG card, 1 HTML page).
struct ReplyExportTarget {
  std::optional<std::string> path;
  std::uint64_t index = 0;
  std::uint8_t format = 0;
  friend bool operator==(const ReplyExportTarget&, const ReplyExportTarget&) = default;
};
// A reply export's file after its write: the reply's item index, the format (0 PNG card, 1 HTML
// page, 2 Markdown), the path, why the write failed (none: written), and for a card the card
// drawn, which goes onto the clipboard once the file is written.
struct ReplyExportFile {
  std::uint64_t index = 0;
  std::uint8_t format = 0;
  std::string path;
  std::optional<std::string> error;
  std::shared_ptr<const PngCard> card;
  friend bool operator==(const ReplyExportFile&, const ReplyExportFile&) = default;
};
struct ExportedFile {
  std::string path;
  std::uint8_t format = 0;
  friend bool operator==(const ExportedFile&, const ExportedFile&) = default;
};

}  // namespace veknative::app
