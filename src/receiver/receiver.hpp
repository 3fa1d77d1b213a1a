// The cast receiver: the program started with --display opens one "VEK Cast" window that shows
// the cast session routed to its display.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core.hpp"

namespace veknative::receiver {

struct ReceiverOptions {
  std::filesystem::path cast_dir;
  std::optional<std::string> session;
  std::optional<std::string> display_id;
  std::optional<std::string> display_position;
  bool windowed = false;
  std::vector<std::filesystem::path> images;
  std::optional<std::string> title;
};

// "X,Y": both parts trimmed and read as decimal numbers; none unless both read and are finite.
std::optional<veknative::toolkit::Point> read_display_position(std::string_view text);

// The session to show at start: a new deck from `images` when given (its id), else `session`,
// else the deck folder changed last (empty when none). The error of a deck that cannot be made.
struct StartSession {
  std::string id;
  bool from_images = false;
};
StartSession resolve_start_session(const ReceiverOptions& options, std::string* error);

// Runs the window until it closes. Empty on success, else the error (a deck that cannot be made
// from the images, or a toolkit that cannot start).
std::string run_receiver(const ReceiverOptions& options);

}  // namespace veknative::receiver
