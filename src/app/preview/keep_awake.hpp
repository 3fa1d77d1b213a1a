// Keep-awake: the system's sleep assertion follows the interface choice (never, while an agent
// works, always), checked at most every two seconds unless forced.
#pragma once

#include <chrono>
#include <cstdint>

namespace veknative::app {

struct PreviewSlice;  // state.hpp

// `mode` 0 never, 1 while `busy`, 2 always. The inhibitor program is looked up on the slice's
// search path the first time; a change of the assertion is logged.
void keep_awake_tick(PreviewSlice& preview, std::uint8_t mode, bool busy, std::chrono::steady_clock::time_point now,
                     bool force);

}  // namespace veknative::app
