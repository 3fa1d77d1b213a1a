// The records a cast travels with from the main window to the cast service: the pages or the
// document to show, the displays of the registry, the second screen of this computer and what
// went wrong. Of the cast service only its plain records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cast/display.hpp"

namespace veknative::app {

// One page of a cast deck: an encoded picture with its label.
struct CastPage {
  std::string label;
  std::shared_ptr<const std::vector<std::uint8_t>> image;
  std::string format;  // "png", "jpg", "gif" or "webp"; empty when not known
};

// What a cast carries: pictures (one page each) or a document with its title.
struct CastContent {
  std::vector<CastPage> pictures;
  struct Document {
    std::string text;
    std::string title;
  };
  std::optional<Document> document;  // present: a document cast
};

// A cast display of the display registry: the registry's own record.
using DisplayInfo = cast::DisplayInfo;
using cast::DisplayKind;

// A monitor of this computer that a receiver window can be opened on.
struct CastMonitor {
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const CastMonitor&, const CastMonitor&) = default;
};

// Why a cast did not start: the cast session could not be made, or the receiver window could not
// be opened (`window`).
struct CastFailure {
  bool window = false;
  std::string reason;
};

}  // namespace veknative::app
