// A cast centre that records every cast and answers with the displays, the second screen and the
// failure a test sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/services.hpp"

namespace veknative::app::testing {

// A registry record of a display as the tests list them.
inline DisplayInfo display(std::string id, std::string name, DisplayKind kind, bool online, bool busy = false) {
  DisplayInfo d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.kind = kind;
  d.online = online;
  d.busy = busy;
  return d;
}

class FakeCast : public CastCentre {
 public:
  struct Cast {
    CastContent content;
    std::string display;
    std::optional<CastMonitor> second_screen;
  };
  std::vector<DisplayInfo> displays;
  std::optional<CastMonitor> monitor;
  std::optional<CastFailure> failure;
  std::vector<Cast> casts;
  int monitor_picks = 0;

  std::vector<DisplayInfo> load_cast_displays() override { return displays; }
  std::optional<CastFailure> cast_files_to_display(const CastContent& content, const std::string& display,
                                                   const std::optional<CastMonitor>& second) override {
    casts.push_back({content, display, second});
    return failure;
  }
  std::optional<CastMonitor> pick_cast_monitor() override {
    ++monitor_picks;
    return monitor;
  }
};

}  // namespace veknative::app::testing
