// Payload types of the casting messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veknative::app {

// A file cast as an artifact card, as the blocking pool read it: its size (0 when unknown) and
// the SHA-256 of its content (empty when it could not be read).
struct CastFileFacts {
  std::string path;
  std::uint64_t size = 0;
  std::string digest;
  friend bool operator==(const CastFileFacts&, const CastFileFacts&) = default;
};
// A grant asked for a display, once its store was written: none, or why it could not be.
struct CastGrantOutcome {
  std::string display;
  std::optional<std::string> error;
  friend bool operator==(const CastGrantOutcome&, const CastGrantOutcome&) = default;
};
struct PointD {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

}  // namespace veknative::app
