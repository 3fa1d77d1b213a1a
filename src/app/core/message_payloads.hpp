// The payload types that several features' messages carry: the names their messages.def use for
// paths, points and sizes, a task's bare outcome, a scroll position and a plugin's switch. A
// feature's own payload types live in its folder (payloads.hpp, included by its messages.hpp); the
// machinery that holds and reads payloads is message_kit.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/core.hpp"

namespace veknative::app {

using Path = std::filesystem::path;
using Point = toolkit::Point;
using Size = toolkit::Size;

// The outcome of a task without a value: nothing for success, the error text for failure.
using TaskStatus = std::optional<std::string>;

// A scroll area's position as the toolkit reports it (the files' readers, the transcript).
struct ScrollReport {
  float offset = 0;
  float viewport_height = 0;
  float content_height = 0;
  friend bool operator==(const ScrollReport&, const ScrollReport&) = default;
};
// A plugin switched on or off (the apps page, the settings window).
struct PluginToggle {
  std::string package;
  bool enabled = false;
  friend bool operator==(const PluginToggle&, const PluginToggle&) = default;
};

}  // namespace veknative::app
