// Keep-awake: the system's sleep assertion follows the interface choice (never, while an agent
// works, always), checked at most every two seconds unless forced.
#pragma once

#include <chrono>
#include <cstdint>

namespace veknative::app {

struct PreviewSlice;  // state.hpp

// Whether the assertion is looked at again: forced, never yet, or two seconds after the last look.
bool keep_awake_due(const PreviewSlice& preview, std::chrono::steady_clock::time_point now, bool force);
// Takes the look: `mode` 0 never, 1 while `busy`, 2 always. The inhibitor program is looked up on
// the slice's search path the first time; a change of the assertion is logged.
void keep_awake_tick(PreviewSlice& preview, std::uint8_t mode, bool busy, std::chrono::steady_clock::time_point now);

}  // namespace veknative::app
