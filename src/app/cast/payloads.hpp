// Payload types of the casting messages.
#pragma once

#include <cstdint>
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
struct PointD {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

}  // namespace veknative::app
