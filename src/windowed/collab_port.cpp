#include "windowed/collab_port.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "collab/guest_server.hpp"
#include "collab/service.hpp"

namespace veknative::windowed {

namespace {

class CollabRoomsPort final : public app::CollabRooms {
 public:
  explicit CollabRoomsPort(std::shared_ptr<collab::CollabService> service) : service_(std::move(service)) {}

  bool has_room(std::string_view session_id) const override { return service_->has_room(session_id); }
  void record_audit_event(std::string_view session_id, std::string_view kind) override {
    if (kind == "approval_auto_denied") service_->record_auto_denied_approval(session_id);
  }
  bool forward_to_room(std::string_view session_id, std::string_view event_id, std::string_view client_id,
                       const nlohmann::json& request) override {
    return service_->forward_to_room(session_id, std::string(event_id), std::string(client_id), request);
  }
  void record_prompt_source(std::string_view session_id, const vek::wire::SessionWireEvent& event) override {
    service_->record_prompt_source(session_id, event);
  }
  // A new Host: the live rooms follow it with peers of their own, and restored spaces come back.
  void set_host_endpoint(const vek::wire::HostEndpoint& endpoint) override {
    service_->resume_room_peers(endpoint);
    (void)service_->resume_collab_service(endpoint);
  }
  bool collab_has_rooms() const override { return service_->collab_has_rooms(); }
  void collab_tick(const RoomReplySink& send) override {
    (void)service_->drain_collab_worker();
    for (auto& r : service_->take_room_replies()) send(std::move(r.client_id), std::move(r.event_id), r.outcome);
  }

 private:
  std::shared_ptr<collab::CollabService> service_;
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
  std::shared_ptr<collab::CollabService> service = collab::CollabService::start(collab::collab_store_open());
  service->set_listener_factory([](const std::string& bind, std::uint16_t port, collab::RoomAccess& access)
                                    -> Result<std::unique_ptr<collab::GuestListener>, std::string> {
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
