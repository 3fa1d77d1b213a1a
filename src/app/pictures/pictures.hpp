// The pictures of the open session as the picture viewer steps through them: images attached to
// prompts and replies, and pictures that replies link from the session's folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/window/input.hpp"

namespace veknative::app {

class App;

// One picture of the session: an attachment (by id) or a linked local file (by path), with what
// the caches held for it when the list was built.
struct PictureRecord {
  std::optional<Picture> cached;
  std::string label;
  std::optional<std::string> attachment_id;
  std::optional<std::string> path;
  friend bool operator==(const PictureRecord&, const PictureRecord&) = default;
};

// The session's pictures in transcript order; within an item attachments come before linked
// pictures; attachment ids and paths are each listed once, at their first place.
std::vector<PictureRecord> session_pictures(const App& app);
// Where the shown picture stands in session_pictures (never while a composer image is shown).
std::optional<std::size_t> current_picture_index(const App& app);
// Whether a linked picture is still worth waiting for: false only once 10 s have passed since it
// was asked for.
bool image_still_pending(const App& app, const std::string& path);
// "{media type} · {width}×{height}" with the sizes as whole numbers.
std::string attachment_caption(const std::string& media_type, double width, double height);
// The bytes of a Host reply as a picture.
Picture picture_from_bytes(std::string name, const std::string& bytes);

}  // namespace veknative::app
