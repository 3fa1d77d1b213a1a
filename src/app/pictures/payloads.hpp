// Payload types of the pictures' messages: what the lightbox shows and what saving one did.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veknative::app {

// A picture saved where the dialog said: the path, or the system's words of the failure; a
// cancelled dialog leaves both empty.
struct PictureSaveOutcome {
  std::optional<std::string> path;
  std::optional<std::string> error;
  friend bool operator==(const PictureSaveOutcome&, const PictureSaveOutcome&) = default;
};
// Where the save dialog said a picture goes (none: cancelled), with the picture's bytes.
struct PictureSaveTarget {
  std::optional<std::string> path;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  friend bool operator==(const PictureSaveTarget&, const PictureSaveTarget&) = default;
};
struct AttachmentPreview {
  std::string attachment_id;
  std::string name;
  std::string media_type;
  std::uint64_t size = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const AttachmentPreview&, const AttachmentPreview&) = default;
};
struct LinkedPicture {
  std::string path;
  std::string label;
  friend bool operator==(const LinkedPicture&, const LinkedPicture&) = default;
};
struct PictureSource {
  std::string label;
  std::optional<std::string> attachment_id;
  std::optional<std::string> path;
  friend bool operator==(const PictureSource&, const PictureSource&) = default;
};

}  // namespace veknative::app
