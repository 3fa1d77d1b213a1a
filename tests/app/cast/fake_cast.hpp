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
  // A cast is recorded when its writes run; `failure` fails them (not `window`) or the window's
  // part (`window`).
  std::function<CastFilesWritten()> cast_files_to_display(const CastContent& content, const std::string& display,
                                                          const std::optional<CastMonitor>& second) override {
    return [this, content, display, second] {
      casts.push_back({content, display, second});
      CastFilesWritten written{"s-" + std::to_string(casts.size()), display, content.pictures.size(), false, second,
                               std::nullopt};
      if (failure && !failure->window) written.error = failure->reason;
      return written;
    };
  }
  std::optional<CastFailure> show_cast(const CastFilesWritten&) override {
    if (failure && failure->window) return failure;
    return std::nullopt;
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
  std::optional<std::string> control_cast_session(const std::string& id, const CastRemoteRequest& request) override {
    requests.emplace_back(id, request);
    auto it = stored.find(id);
    if (it == stored.end()) return std::nullopt;
    if (const auto* page = std::get_if<RemoteGoToPage>(&request)) it->second.page = page->page;
    if (const auto* blank = std::get_if<RemoteBlank>(&request)) it->second.curtain = blank->on;
    return std::nullopt;
  }
  // The refreshes count the snapshots taken; `own` is the session this window casts.
  CastSnapshot snapshot;
  std::optional<std::string> own;
  CastSnapshot load_cast_snapshot() override {
    ++refreshes;
    return snapshot;
  }
  std::optional<std::string> cast_session() override { return own; }
  std::optional<std::string> take_cast_session() override { return std::exchange(own, std::nullopt); }
  std::optional<std::string> end_window_cast(const std::string& id) override {
    requests.emplace_back(id, RemoteEnd{});
    stored.erase(id);
    return store_failure;
  }
  // The centre's own controls, in the order they arrived: "end s1", "grant d1", "revoke g1",
  // "allow", "standby d1", "stroke s1 2 3" (session, page, points), "undo s1 k1", "clear s1 2".
  std::vector<std::string> calls;
  std::optional<std::string> standby_failure, stroke_failure;
  // set: each change of a store fails for this reason (the stroke's have their own).
  std::optional<std::string> store_failure;
  std::optional<std::string> end_cast_session(const std::string& id) override {
    calls.push_back("end " + id);
    return store_failure;
  }
  std::optional<std::string> open_grant(const std::string& display) override {
    calls.push_back("grant " + display);
    return store_failure;
  }
  std::optional<std::string> revoke_grant(const std::string& id) override {
    calls.push_back("revoke " + id);
    return store_failure;
  }
  void allow_casts_while_locked() override { calls.push_back("allow"); }
  std::optional<std::string> open_cast_display(const std::string& display) override {
    calls.push_back("standby " + display);
    return standby_failure;
  }
  std::optional<std::string> add_remote_stroke(const std::string& id, std::int32_t page,
                                               std::vector<std::pair<double, double>> points) override {
    calls.push_back("stroke " + id + " " + std::to_string(page) + " " + std::to_string(points.size()));
    if (stroke_failure) return stroke_failure;
    auto it = stored.find(id);
    if (it != stored.end()) it->second.strokes.push_back(cast::Stroke{.id = "k" + std::to_string(calls.size()), .session_id = id, .points = std::move(points)});
    return std::nullopt;
  }
  std::optional<std::string> remove_remote_stroke(const std::string& id, const std::string& stroke) override {
    calls.push_back("undo " + id + " " + stroke);
    auto it = stored.find(id);
    if (it == stored.end()) return std::nullopt;
    std::erase_if(it->second.strokes, [&](const cast::Stroke& s) { return s.id == stroke; });
    return std::nullopt;
  }
  std::optional<std::string> clear_remote_page(const std::string& id, std::int32_t page) override {
    calls.push_back("clear " + id + " " + std::to_string(page));
    if (auto it = stored.find(id); it != stored.end()) it->second.strokes.clear();
    return std::nullopt;
  }
  // The service modes switched to, and where a damaged configuration was kept on each switch.
  std::vector<std::uint8_t> modes;
  std::optional<std::string> damaged_config_kept_as;
  std::optional<std::string> mode_save_error;  // set: saving the mode fails for this reason
  CastModeSave save_service_mode(std::uint8_t mode) override {
    modes.push_back(mode);
    return {damaged_config_kept_as, mode_save_error};
  }
  std::optional<CastMonitor> pick_cast_monitor() override {
    ++monitor_picks;
    return monitor;
  }
};

}  // namespace veknative::app::testing
