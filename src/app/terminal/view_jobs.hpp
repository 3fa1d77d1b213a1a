// The shown part of the followed job's output in the background jobs panel; the panel itself is
// `view_background_jobs` (kit/view_parts.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veknative::app::jobs_view {

// The followed job's output shows at most this many characters, the newest ones.
inline constexpr std::size_t kShownOutputChars = 6000;

// The newest `max_chars` characters of `text`, after "…" when older ones were left out.
std::string newest_chars(std::string_view text, std::size_t max_chars);

}  // namespace veknative::app::jobs_view
