// The tickets identity on the platform: the feature's record.
#pragma once

namespace veknative::app {

struct TicketsSlice {
  bool platform_me_requested = false;
  bool platform_me_known = false;  // a tickets identity is known
};

}  // namespace veknative::app
