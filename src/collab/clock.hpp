// The module's wall clock.
#pragma once

#include <cstdint>

namespace veknative::collab {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier than 1970.
std::uint64_t unix_ms_now();

}  // namespace veknative::collab
