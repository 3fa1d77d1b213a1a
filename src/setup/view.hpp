// The setup screen's view and its small widgets.
#pragma once

#include "setup/state.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::setup {

// The colours the setup screen uses, light or dark.
struct SetupPalette {
  toolkit::Color background, header, card, control, well, border, text, text_muted, text_faint, accent, accent_soft,
      accent_deep, teal, green, amber, red;
};
const SetupPalette& setup_palette(bool light);

// One frame of the setup screen; its messages are SetupMessages.
toolkit::Element view_setup(const SetupState& s);
// The root view: the setup screen (messages as RootMessages) or the main window (its own messages).
toolkit::Element root_view(const RootState& root);

// What the environment step says of the tools found, and whether it offers the managed runtime.
struct ToolsVerdict {
  enum class Kind : std::uint8_t { Checking, NodeTooOld, CanRun, NothingToStart, NoNode };
  Kind kind = Kind::Checking;
  std::string text;
  bool offers_runtime = false;
};
ToolsVerdict tools_verdict(const SetupState& s);

// The fraction the runtime download bar shows.
float runtime_fraction(const RuntimeDownloading& d, std::optional<std::uint64_t> artifact_size);
// The fraction the install bar shows.
float install_fraction(std::uint64_t fetched);
// The one line of a failure's detail that explains it best.
std::string pick_reason_line(std::string_view detail);

}  // namespace veknative::setup
