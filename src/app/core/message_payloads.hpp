// The payload types that several features' messages carry: a scroll position and a plugin's
// switch (their names, with the aliases for paths, points, sizes and a task's bare outcome, are in
// payload_names.hpp, which the messages.hpp include). A feature's own payload types live in its
// folder (payloads.hpp); the machinery that holds and reads payloads is message_kit.hpp.
#pragma once

#include <string>

#include "app/core/payload_names.hpp"

namespace veknative::app {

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
