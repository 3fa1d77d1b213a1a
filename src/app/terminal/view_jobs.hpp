// The background jobs panel, and the shown part of the followed job's output in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
class App;
toolkit::Element view_background_jobs(const App& app, const ui::Palette& p);
}  // namespace veknative::app

namespace veknative::app::jobs_view {

// The followed job's output shows at most this many characters, the newest ones.
inline constexpr std::size_t kShownOutputChars = 6000;

// The newest `max_chars` characters of `text`, after "…" when older ones were left out.
std::string newest_chars(std::string_view text, std::size_t max_chars);

}  // namespace veknative::app::jobs_view
