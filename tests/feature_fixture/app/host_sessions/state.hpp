// The Host sessions page: how many sessions the Host listed last, kept up to date while the Host
// streams its lists.
#pragma once

#include <cstddef>
#include <optional>

namespace veknative::app {

struct HostSessionsSlice {
  bool asking = false;                // the page asked and the Host has not answered yet
  std::optional<std::size_t> listed;  // the sessions of the Host's last list, once it sent one
};

}  // namespace veknative::app
