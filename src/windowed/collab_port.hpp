// The App's collaboration port bound to the collaboration service.
#pragma once

#include <memory>

#include "app/core/services.hpp"

namespace veknative::collab {
class CollabService;
}

namespace veknative::windowed {

// Opens the collaboration store (running without one when it cannot be opened) and starts the
// service on it; the port keeps the service for the App's life.
std::shared_ptr<app::CollabRooms> start_collab_rooms();

// The port over a service the caller started (tests).
std::shared_ptr<app::CollabRooms> collab_rooms_port(std::shared_ptr<collab::CollabService> service);

}  // namespace veknative::windowed
