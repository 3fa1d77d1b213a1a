// What the files feature follows of a picture the picture viewer opened: the message's payload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veknative::app {

// The readers close; an attachment shows in the pane with its name and caption, and its picture
// once its bytes arrived (a picture a reply links names no attachment: the pane stays as it is).
// An attachment's own preview, opened from its card, shows the pane's rendered form and closes the
// markdown reader and the reader over a file only.
struct PanePicture {
  std::optional<std::string> attachment_id;
  std::string label;
  std::string caption;
  std::optional<std::shared_ptr<const std::vector<std::uint8_t>>> bytes;
  bool preview = false;
  friend bool operator==(const PanePicture&, const PanePicture&) = default;
};

}  // namespace veknative::app
