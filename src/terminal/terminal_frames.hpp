// The frames in which a Host terminal reports itself: small JSON objects saying that its state
// or title changed ("state"), that output arrived ("output"), carrying a whole screen
// ("snapshot") or acknowledging input ("ack"). Keys that are missing or of another JSON type are
// absent here; a frame is never rejected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace veknative::terminal {

struct TerminalFrameFields {
  std::optional<std::string> type;
  bool has_info = false;              // `info` is an object
  std::optional<std::string> state;   // info.state
  std::optional<std::string> title;   // info.title
  std::optional<std::uint64_t> cols;  // info.cols, a non-negative integer
  std::optional<std::uint64_t> rows;  // info.rows, a non-negative integer
  std::optional<bool> writable;
  std::optional<std::string> data;    // "output"
  std::optional<std::string> screen;  // "snapshot": screen text to be fed like output
  std::optional<std::uint64_t> sequence;  // "ack"
};

// A JSON number that is a non-negative integer (not a fraction, not written with an exponent).
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value);

TerminalFrameFields read_terminal_frame(const nlohmann::json& frame);

}  // namespace veknative::terminal
