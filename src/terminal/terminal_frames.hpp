// The frames in which a Host terminal reports itself: small JSON objects saying that its state
// or title changed ("state"), that output arrived ("output"), carrying a whole screen
// ("snapshot") or acknowledging input ("ack"). Keys that are missing or of another JSON type are
// absent here; a frame is never rejected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "terminal/terminal_screen.hpp"

namespace veknative::terminal {

struct TerminalFrameFields {
  std::optional<std::string> type;
  bool has_info = false;              // `info` is an object
  std::optional<std::string> state;   // info.state
  std::optional<std::string> title;   // info.title
  std::optional<std::uint64_t> cols;  // info.cols, a non-negative integer
  std::optional<std::uint64_t> rows;  // info.rows, a non-negative integer
  std::optional<bool> writable;
  std::optional<std::string> data;        // "output"
  std::optional<std::string> screen;      // "snapshot": screen text to be fed like output
  std::optional<std::uint64_t> sequence;  // "ack"
};

// A JSON number that is a non-negative integer (not a fraction, not written with an exponent).
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value);

TerminalFrameFields read_terminal_frame(const nlohmann::json& frame);

// A terminal watched in someone else's room: what its frames say of it. Its owner keeps it with
// the room and may hold more beside it.
struct TerminalViewState {
  std::string title;
  std::string state;
  TerminalScreen screen = terminal_screen_new(80, 24);
  std::uint64_t cols = 0;  // as the last snapshot gave them (0 stays 0; the screen takes it as 1)
  std::uint64_t rows = 0;
  bool writable = false;
};

// Applies one frame to a watched terminal. A watcher only follows: a "state" frame changes the
// state and title alone, a "snapshot" also the size, the writable flag and the screen (fed on top
// of what it holds), "output" feeds the screen; "ack" and other types change nothing. Keys that
// are missing or mistyped are skipped and the rest of the frame still applies.
void apply_terminal_frame_json(TerminalViewState& view, const nlohmann::json& frame);

}  // namespace veknative::terminal
