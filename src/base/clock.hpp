// The wall clock as the stores and wire records write it: milliseconds since the Unix epoch.
#pragma once

#include <chrono>
#include <cstdint>

namespace veknative::base {

// Milliseconds since the Unix epoch at `at`; 0 for a time before 1970.
inline std::uint64_t unix_ms(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

inline std::uint64_t unix_ms_now() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace veknative::base
