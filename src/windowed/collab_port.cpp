#include "windowed/collab_port.hpp"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "collab/guest_server/guest_server.hpp"
#include "collab/owner/bridge.hpp"
#include "collab/owner/bridge_runner.hpp"
#include "collab/owner/service.hpp"

namespace veknative::windowed {

namespace {

// A write's outcome as the window takes it: none, or why it failed.
std::optional<std::string> why_not(const Status& written) {
  if (written) return std::nullopt;
  return written.error();
}

std::vector<collab::BridgeWorkspace> bridge_workspaces(const std::vector<app::CollabBridgeWorkspace>& in) {
  std::vector<collab::BridgeWorkspace> out;
  for (const auto& w : in) {
    collab::BridgeWorkspace b{w.id, w.title, w.path, {}};
    for (const auto& [id, cwd] : w.sessions) b.sessions.push_back({id, cwd});
    out.push_back(std::move(b));
  }
  return out;
}

class CollabRoomsPort final : public app::CollabRooms {
 public:
  explicit CollabRoomsPort(std::shared_ptr<collab::CollabService> service) : service_(std::move(service)) {}

  bool has_room(std::string_view session_id) const override { return service_->has_room(session_id); }
  std::optional<std::string> record_audit_event(std::string_view session_id, std::string_view kind) override {
    if (kind != "approval_auto_denied") return std::nullopt;
    return why_not(service_->record_auto_denied_approval(session_id));
  }
  bool forward_to_room(std::string_view session_id, std::string_view event_id, std::string_view client_id,
                       const nlohmann::json& request) override {
    return service_->forward_to_room(session_id, std::string(event_id), std::string(client_id), request);
  }
  void record_prompt_source(std::string_view session_id, const vek::wire::SessionWireEvent& event) override {
    service_->record_prompt_source(session_id, event);
  }
  // A new Host: the live rooms follow it with peers of their own; restored spaces come back on the
  // collaboration's lane.
  void set_host_endpoint(const vek::wire::HostEndpoint& endpoint) override { service_->resume_room_peers(endpoint); }
  std::optional<std::string> resume_stored_rooms(const vek::wire::HostEndpoint& endpoint) override {
    std::optional<std::string> unsaved;
    (void)service_->resume_collab_service(endpoint, &unsaved);
    return unsaved;
  }
  bool collab_has_rooms() const override { return service_->collab_has_rooms(); }
  bool settings_unread() const override { return service_->settings_unread().has_value(); }
  bool stored_rooms_unopened() const override { return service_->stored_rooms_unopened(); }
  void collab_tick(const RoomReplySink& send) override {
    for (auto& r : service_->take_room_replies()) send(std::move(r.client_id), std::move(r.event_id), r.outcome);
  }
  bool rooms_started() const override { return service_->collab_workers_finished(); }
  app::CollabStartsApplied apply_started_rooms() override {
    app::CollabStartsApplied out;
    for (auto& o : service_->drain_collab_worker()) {
      ++out.finished;
      if (o.error) out.failed.emplace_back(std::move(o.workspace_id), std::move(*o.error));
      // Each persist saves the whole state: the last one is what the store holds.
      out.unsaved = std::move(o.unsaved);
    }
    return out;
  }
  void set_rooms_waker(std::function<void()> waker) override { service_->set_rooms_waker(std::move(waker)); }

  std::vector<app::CollabRoomInfo> list_rooms() const override {
    std::vector<app::CollabRoomInfo> out;
    for (const auto& space : service_->list_spaces())
      if (auto room = room_for_workspace(space.workspace_id)) out.push_back(std::move(*room));
    return out;
  }
  std::optional<app::CollabRoomInfo> room_for_workspace(std::string_view workspace_id) const override {
    collab::RoomSummary summary = service_->room_summary(workspace_id);
    if (!summary.space) return std::nullopt;
    const collab::Space& space = *summary.space;
    app::CollabRoomInfo r;
    r.space_id = space.id;
    r.workspace_id = space.workspace_id;
    r.title = space.title;
    r.state = static_cast<app::CollabRoomInfo::State>(space.state);
    r.write = space.write;
    r.room_session_id = space.room_session_id;
    r.branch = space.branch.branch;
    r.merge_state = space.branch.merge_state;
    r.merge_target = space.branch.merge_target;
    r.merge_changed_files = space.branch.merge_changed_files;
    r.link = summary.link;
    r.passcode = summary.passcode;
    if (summary.lan) r.lan_address = summary.lan->second;
    r.port = service_->listener_port().value_or(service_->collab_config_snapshot().lan.port);
    for (const auto& g : summary.guests) r.guests.push_back({g.sid_hash, g.name, g.client, g.editor});
    return r;
  }
  std::vector<app::CollabRoomBadge> room_badges() const override {
    std::vector<app::CollabRoomBadge> out;
    for (const auto& space : service_->list_spaces())
      out.push_back({space.workspace_id, space.room_session_id, static_cast<app::CollabRoomInfo::State>(space.state),
                     static_cast<std::uint32_t>(service_->list_space_guests(space.id).size())});
    return out;
  }
  app::CollabSettingsInfo settings() const override {
    const collab::CollabConfig c = service_->collab_config_snapshot();
    app::CollabSettingsInfo s;
    s.enabled = c.enabled;
    s.default_write = c.defaults.tier == collab::Tier::Write;
    s.default_precheck = static_cast<std::uint8_t>(c.defaults.precheck);
    s.check_command = c.merge.check_command.value_or("");
    s.check_timeout_secs = c.merge.check_timeout_secs;
    s.webhook_url = c.notifications.webhook_url.value_or("");
    s.webhook_format = c.notifications.format;
    s.webhook_secret = c.notifications.secret;
    s.webhook_attempts = c.notifications.max_attempts;
    s.on_merge = c.notifications.on_merge;
    s.on_conflict = c.notifications.on_conflict;
    s.lan_port = c.lan.port;
    s.audit_enabled = c.audit.enabled;
    s.space_count = service_->collab_space_count();
    return s;
  }
  std::vector<app::CollabDeliveryInfo> deliveries(std::size_t limit) const override {
    std::vector<app::CollabDeliveryInfo> out;
    for (const auto& d : service_->read_webhook_deliveries(limit))
      out.push_back({d.at, d.event, d.outcome, d.endpoint});
    return out;
  }
  std::optional<std::string> remote_base() const override { return service_->relay_address(); }
  bool invite_remote() const override { return service_->invite_remote(); }

  std::optional<std::string> change_setting(const app::CollabSettingChange& c) override {
    using K = app::CollabSettingChange::Key;
    const Status saved = [&]() -> Status {
      switch (c.key) {
        case K::Enabled: return service_->set_collab_enabled(c.on);
        case K::DefaultWrite: return service_->set_default_tier(c.on ? collab::Tier::Write : collab::Tier::Read);
        case K::DefaultPrecheck:
          return service_->set_default_precheck(static_cast<collab::Precheck>(std::min<std::uint64_t>(c.number, 2)));
        case K::CheckCommand: return service_->set_merge_check_command(c.text);
        case K::CheckTimeout: return service_->set_merge_check_timeout(c.number);
        case K::WebhookUrl: return service_->set_webhook_url(c.text);
        case K::WebhookFormat: return service_->set_webhook_format(c.text);
        case K::WebhookSecret: return service_->set_webhook_secret(c.text);
        case K::WebhookAttempts: return service_->set_webhook_attempts(static_cast<std::uint32_t>(c.number));
        case K::OnMerge: return service_->set_webhook_trigger(true, c.on);
        case K::OnConflict: return service_->set_webhook_trigger(false, c.on);
      }
      return {};
    }();
    if (!saved) return saved.error();
    return std::nullopt;
  }
  std::size_t retry_deliveries(std::size_t limit) override { return service_->retry_webhook_deliveries(limit); }
  Result<std::pair<std::uint64_t, std::string>, app::CollabError> export_audit() override {
    const auto e = VEK_TRY(service_->export_collab_audit());
    return std::pair<std::uint64_t, std::string>{e.records, e.path.string()};
  }
  bool set_remote(bool remote) override { return service_->set_invite_mode(remote); }
  void set_relay_address(std::optional<std::string> address) override {
    service_->set_relay_address(std::move(address));
  }
  Result<void, app::CollabError> set_guest_role(std::string_view space_id, std::string_view guest_id,
                                                bool editor) override {
    return service_->set_guest_role(space_id, guest_id, editor);
  }
  void kick_guest(std::string_view space_id, std::string_view guest_id) override {
    (void)service_->kick_guest(space_id, guest_id);
  }
  void make_read_only(std::string_view workspace_id) override { service_->set_space_read_only(workspace_id); }
  void set_worktree_available(bool available) override { service_->set_worktree_available(available); }
  std::optional<std::string> write_bridge_state(const std::vector<app::CollabBridgeWorkspace>& workspaces) override {
    return why_not(collab::write_bridge_state(*service_, bridge_workspaces(workspaces)));
  }

  Result<void, app::CollabError> start_sharing(const vek::wire::HostEndpoint& host,
                                               const app::CollabShareRequest& r) override {
    collab::ShareRequest request;
    request.workspace_id = r.workspace_id;
    request.title = r.title;
    request.project_dir = r.project_dir;
    request.tier = r.write ? collab::Tier::Write : collab::Tier::Read;
    request.precheck = static_cast<collab::Precheck>(std::min<std::uint8_t>(r.precheck, 2));
    request.source_session = r.source_session;
    request.isolate = r.isolate;
    return service_->start_sharing(host, std::move(request));
  }
  Result<std::string, app::CollabError> merge_branch(std::string_view space_id) override {
    return service_->merge_collab_branch(space_id);
  }
  Result<void, app::CollabError> discard_branch(std::string_view space_id) override {
    return service_->discard_collab_branch(space_id, true);
  }
  Result<void, app::CollabError> stop_sharing(std::string_view workspace_id) override {
    return service_->stop_sharing(workspace_id);
  }
  void follow_bridge(const std::optional<vek::wire::HostEndpoint>& host,
                     const std::vector<app::CollabBridgeWorkspace>& workspaces) override {
    std::lock_guard lock(bridge_mutex_);
    // The runner's thread starts with the first Host.
    if (!bridge_) {
      if (!host) return;
      bridge_ = std::make_unique<collab::BridgeRunner>(*service_);
      bridge_->set_waker(bridge_waker_);
    }
    bridge_->follow(host, bridge_workspaces(workspaces));
  }
  void request_stop() override {
    {
      std::lock_guard lock(bridge_mutex_);
      if (bridge_) bridge_->request_stop();
    }
    service_->request_stop();
  }
  void set_bridge_waker(std::function<void()> waker) override {
    std::lock_guard lock(bridge_mutex_);
    bridge_waker_ = waker;
    if (bridge_) bridge_->set_waker(std::move(waker));
  }

 private:
  std::shared_ptr<collab::CollabService> service_;
  std::mutex bridge_mutex_;
  std::function<void()> bridge_waker_;
  std::unique_ptr<collab::BridgeRunner> bridge_;  // stopped before the service goes
};

}  // namespace

std::shared_ptr<app::CollabRooms> collab_rooms_port(std::shared_ptr<collab::CollabService> service) {
  return std::make_shared<CollabRoomsPort>(std::move(service));
}

namespace {

// The guest server as the service's listener: started by the first space, stopped with the last.
class GuestServerListener final : public collab::GuestListener {
 public:
  explicit GuestServerListener(std::unique_ptr<collab::GuestServer> server) : server_(std::move(server)) {}
  std::uint16_t port() const override { return server_->port(); }

 private:
  std::unique_ptr<collab::GuestServer> server_;
};

}  // namespace

std::shared_ptr<app::CollabRooms> start_collab_rooms() {
  std::shared_ptr<collab::CollabService> service = collab::CollabService::start_at(collab::collab_store_path());
  service->set_listener_factory(
      [](const std::string& bind, std::uint16_t port,
         collab::RoomAccess& access) -> Result<std::unique_ptr<collab::GuestListener>, std::string> {
        collab::GuestServerOptions options;
        options.bind = bind;
        options.port = port;
        auto server = collab::GuestServer::start(access, std::move(options));
        if (!server) return err(std::string(server.error()));
        return std::unique_ptr<collab::GuestListener>(new GuestServerListener(std::move(*server)));
      });
  return collab_rooms_port(std::move(service));
}

}  // namespace veknative::windowed
