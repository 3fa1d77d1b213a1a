#include "windowed/collab_port.hpp"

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

 private:
  std::shared_ptr<collab::CollabService> service_;
};

}  // namespace

std::shared_ptr<app::CollabRooms> collab_rooms_port(std::shared_ptr<collab::CollabService> service) {
  return std::make_shared<CollabRoomsPort>(std::move(service));
}

std::shared_ptr<app::CollabRooms> start_collab_rooms() {
  std::shared_ptr<collab::CollabService> service = collab::CollabService::start(collab::collab_store_open());
  return collab_rooms_port(std::move(service));
}

}  // namespace veknative::windowed
