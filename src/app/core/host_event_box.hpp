// The Host event a `HostEventArrived` message carries.
#pragma once

#include <memory>

#include "protocol/host_event.hpp"

namespace veknative::app {

struct HostEventBox {
  protocol::HostEvent event;
};

inline std::shared_ptr<HostEventBox> box_host_event(protocol::HostEvent event) {
  return std::make_shared<HostEventBox>(HostEventBox{std::move(event)});
}

}  // namespace veknative::app
