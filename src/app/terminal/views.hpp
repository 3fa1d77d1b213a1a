// The terminal feature's views: the session's terminal pane and the scheduled reminders panel.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/view_facts.hpp"
#include "model/terminal_pane.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

struct TerminalSlice;

// What the terminal's views read: the core's facts and the terminal record.
struct TerminalView : ViewFacts {
  TerminalView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const TerminalSlice& terminal;
};

// The open session's terminal record, or none until the Host has reported the terminal open.
const model::TerminalPane* session_terminal_record(const TerminalView& app);
// The terminal pane of the open session with the command line typed so far.
toolkit::Element view_session_terminal(const TerminalView& app, const ui::Palette& p);
toolkit::Element session_reminders_panel(const TerminalView& app, const ui::Palette& p);

// The pane draws the session model's terminal record as it is.
using TerminalSpanView = model::TerminalSpan;
using TerminalLineView = model::TerminalLine;
using TerminalPaneView = model::TerminalPane;
// The colour of an xterm colour index; indexes 7 and 15 read dark grey on the light appearance.
toolkit::Color terminal_colour(std::uint8_t index, bool light);
// `terminal` none: the waiting state ("creating terminal…").
toolkit::Element session_terminal_pane(ui::UiLanguage language, const ui::Palette& p, bool light,
                                       const TerminalPaneView* terminal, const std::string& input);

}  // namespace veknative::app
