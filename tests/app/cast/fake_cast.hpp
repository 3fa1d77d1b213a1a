// A cast centre that records every cast and answers with the displays, the second screen and the
// failure a test sets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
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
  // The remote's side: the sessions as the stores hold them, the requests made and the refreshes.
  std::map<std::string, CastRemoteView> stored;
  std::vector<std::pair<std::string, CastRemoteRequest>> requests;
  int refreshes = 0;
  std::optional<CastRemoteView> open_deck_for_app(const std::string& id) override {
    auto it = stored.find(id);
    if (it == stored.end()) return std::nullopt;
    return it->second;
  }
  void control_cast_session(const std::string& id, const CastRemoteRequest& request) override {
    requests.emplace_back(id, request);
    auto it = stored.find(id);
    if (it == stored.end()) return;
    if (const auto* page = std::get_if<RemoteGoToPage>(&request)) it->second.page = page->page;
    if (const auto* blank = std::get_if<RemoteBlank>(&request)) it->second.curtain = blank->on;
  }
  void refresh_cast_centre() override { ++refreshes; }
  std::optional<CastMonitor> pick_cast_monitor() override {
    ++monitor_picks;
    return monitor;
  }
};

}  // namespace veknative::app::testing
