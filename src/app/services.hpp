// Small interfaces through which the App reaches services of other subsystems. Each has a null
// implementation that does nothing; the services replace them as they are wired in, and tests
// hand in fakes. Nothing here includes a service's own headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/task.hpp"

#include <nlohmann/json_fwd.hpp>

namespace vek::wire {
struct SessionWireEvent;
}

namespace veknative::app {

// Time as the App sees it: a monotonic instant and the Unix time in whole seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const;
  virtual std::uint64_t unix_seconds() const;
};

// The collaboration service as the Host event drain uses it.
class CollabRooms {
 public:
  virtual ~CollabRooms() = default;
  // Whether the session belongs to a collaboration room.
  virtual bool has_room(std::string_view /*session_id*/) const { return false; }
  // Appends an audit event ("approval_auto_denied") for the room's session.
  virtual void record_audit_event(std::string_view /*session_id*/, std::string_view /*kind*/) {}
  // True when the room of that session has taken the question request over.
  virtual bool forward_to_room(std::string_view /*session_id*/, std::string_view /*event_id*/,
                               std::string_view /*client_id*/, const nlohmann::json& /*request*/) {
    return false;
  }
  // Offers a session event so that the Host's echo of a guest's prompt can be attributed.
  virtual void record_prompt_source(std::string_view /*session_id*/, const vek::wire::SessionWireEvent& /*event*/) {}
};

// What the tick asks git.
class GitInfo {
 public:
  virtual ~GitInfo() = default;
  // The branch checked out in the folder; none when git reports none or fails.
  virtual std::optional<std::string> current_branch(const std::string& /*folder*/) const { return std::nullopt; }
};

// The relay account as the tick uses it: the tickets load of a stored relay session.
class RelayAccess {
 public:
  virtual ~RelayAccess() = default;
  // The background load of the tickets identity and list (answering with TicketsListLoaded);
  // an empty task when no relay session is stored.
  virtual toolkit::Task startup_tickets_task() { return {}; }
};

// Casting: the cast centre's page refresh and the receiver window check, at most once a second.
class CastCentre {
 public:
  virtual ~CastCentre() = default;
  virtual void refresh_cast_centre() {}
  virtual void check_receiver_window() {}
};

// The self-update settings that decide the start-up check.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual bool automatic_check() const { return false; }
};

// The phone preview's auto-configuration (web targets and the DevTools endpoint).
class PhonePreview {
 public:
  virtual ~PhonePreview() = default;
  // Runs on the task's thread; the null preview finds nothing.
  virtual std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() { return {}; }
};

// Where the frame timing lines go (the standard error by default).
class FrameLogSink {
 public:
  virtual ~FrameLogSink() = default;
  virtual void write_line(const std::string& line);
};

struct AppServices {
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();
  std::shared_ptr<CollabRooms> collab = std::make_shared<CollabRooms>();
  std::shared_ptr<GitInfo> git = std::make_shared<GitInfo>();
  std::shared_ptr<FrameLogSink> frame_log = std::make_shared<FrameLogSink>();
  std::shared_ptr<RelayAccess> relay = std::make_shared<RelayAccess>();
  std::shared_ptr<CastCentre> cast = std::make_shared<CastCentre>();
  std::shared_ptr<Updater> updater = std::make_shared<Updater>();
  std::shared_ptr<PhonePreview> preview = std::make_shared<PhonePreview>();
};

}  // namespace veknative::app
