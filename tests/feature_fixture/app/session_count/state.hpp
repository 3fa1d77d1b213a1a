// The session count page: how many sessions the Host listed when the page last asked.
#pragma once

#include <cstddef>
#include <optional>

namespace veknative::app {

struct SessionCountSlice {
  bool open = false;                  // the page stands over the window
  bool asking = false;                // the page asked and the Host has not answered yet
  std::optional<std::size_t> count;  // the sessions the Host listed, once it answered the page
  std::optional<std::size_t> listed;  // the sessions the session model lists once it took the list in
};

}  // namespace veknative::app
