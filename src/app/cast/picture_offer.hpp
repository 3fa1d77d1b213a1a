// The pictures of the session offered to cast as pages: the message's payload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veknative::app {

// A picture to cast: its bytes when they arrived, else a picture file of this computer.
struct CastPicture {
  std::string label;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::optional<std::string> path;
  friend bool operator==(const CastPicture&, const CastPicture&) = default;
};

}  // namespace veknative::app
