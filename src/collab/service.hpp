// The owner side of collaboration: the live settings, the spaces, the guest session store, the
// audit trail, the store handle and the webhook deliveries. Built once at start-up; deliveries run
// on threads the service owns and joins when it is destroyed (a back-off wait is cut short then).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "collab/audit.hpp"
#include "collab/config.hpp"
#include "collab/records.hpp"
#include "collab/security.hpp"
#include "collab/sessions.hpp"
#include "collab/space.hpp"
#include "collab/store.hpp"

namespace veknative::collab {

// What the service takes from its surroundings; tests replace the clock, the randomness, the
// back-off wait and the HTTP client's trust.
struct CollabSeams {
  std::function<std::uint64_t()> now_ms;                   // default: the system clock
  RandomBytes random;                                      // default: the operating system
  std::function<bool(std::chrono::milliseconds)> wait;     // default: a wait the stop cuts short
  std::chrono::milliseconds webhook_timeout{5000};
  std::optional<std::filesystem::path> ca_file;
};

struct AuditExport {
  std::filesystem::path path;
  std::uint64_t records = 0;
};

class CollabService {
 public:
  // Loads collab.json (defaults on any failure), opens the audit trail when audit is on, and
  // restores spaces and guest sessions from the store. Never fails.
  static std::unique_ptr<CollabService> start(std::optional<CollabStore> store, CollabSeams seams = {});
  ~CollabService();
  CollabService(const CollabService&) = delete;
  CollabService& operator=(const CollabService&) = delete;

  // Snapshots, each a copy taken under one lock.
  CollabConfig collab_config_snapshot() const;
  std::vector<Space> list_spaces() const;
  std::size_t collab_space_count() const;
  std::vector<GuestSession> list_space_guests(std::string_view space_id) const;
  std::optional<std::string> project_directory(std::string_view space_id) const;
  bool has_store() const;
  bool has_audit_trail() const;

  // Runs `body` with the guest session store locked.
  void with_sessions(const std::function<void(GuestSessionStore&)>& body);

  // The settings operations: each changes a copy of the live settings, swaps it in and saves it
  // (a failed save is dropped; the change holds for the run).
  void set_collab_enabled(bool on);
  void set_default_tier(Tier tier);
  void set_default_precheck(Precheck precheck);
  void set_webhook_trigger(bool on_merge_selector, bool on);
  void set_webhook_attempts(std::uint32_t attempts);
  void set_merge_check_timeout(std::uint64_t seconds);
  void set_webhook_url(std::string_view url);
  void set_merge_check_command(std::string_view command);
  void set_webhook_format(std::string_view format);
  void set_webhook_secret(std::string_view secret);

  // Spaces: entered and removed by the operations that start and stop rooms.
  void add_space(Space space, std::optional<std::filesystem::path> project_dir);
  // Removes the space; when one was removed, audits "space_stop".
  void remove_space(std::string_view space_id);
  // Mirrors spaces, links and guest sessions into the store; a failure is logged, never returned.
  void persist_collab_state();

  // The audit trail, while audit is on and the trail was opened at start-up; errors are dropped.
  void record_audit(AuditEvent event);
  void record_auto_denied_approval(std::string_view session_id);
  Result<AuditExport> export_collab_audit();

  // Webhooks: the event is sent when a webhook address is set and its switch is on.
  void notify_collab_event(std::string_view event, const nlohmann::json& data);
  std::vector<DeliveryEntry> read_webhook_deliveries(std::size_t limit) const;
  std::size_t retry_webhook_deliveries(std::size_t limit);
  // Waits until every delivery started so far has ended (tests and shutdown).
  void wait_for_deliveries();

  // Rooms come with the room peers; none runs yet.
  bool has_room(std::string_view session_id) const;
  bool collab_has_rooms() const;

  const std::filesystem::path& config_root() const;

  struct Impl;

 private:
  explicit CollabService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::collab
