// The background jobs panel, and the shown part of the followed job's output in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

#include "app/core/view_facts.hpp"

namespace veknative::app {
struct TerminalSlice;

// What the panel reads: the core's facts (the open session's jobs) and the feature's record.
struct JobsView : ViewFacts {
  JobsView(const App& app);  // NOLINT(google-explicit-constructor): the panel is called with the App
  const TerminalSlice& terminal;
};
toolkit::Element view_background_jobs(const JobsView& app, const ui::Palette& p);
// The panel as the popover slot's member (its update_entries.hpp places it).
std::optional<toolkit::Element> view_jobs_popover(const TerminalSlice& terminal, const ViewFacts& facts);
}  // namespace veknative::app

namespace veknative::app::jobs_view {

// The followed job's output shows at most this many characters, the newest ones.
inline constexpr std::size_t kShownOutputChars = 6000;

// The newest `max_chars` characters of `text`, after "…" when older ones were left out.
std::string newest_chars(std::string_view text, std::size_t max_chars);

// A job's status word in the interface language; a word the program does not know stays as given.
std::string status_text(std::string_view status, ui::UiLanguage language);

}  // namespace veknative::app::jobs_view
