// The one hash the App keys its caches by.
#pragma once

#include <cstdint>
#include <string_view>

namespace veknative::app {

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

}  // namespace veknative::app
