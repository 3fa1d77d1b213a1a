// What every feature's view may read of the core: the interface language, the appearance, the
// preferences, the session model and the window's figures. A feature's view input adds its own
// record to these; what a view needs of another feature it asks through the queries of
// app/core/view_queries.hpp. The App itself stays opaque to the features: a view only hands it on
// (`root`) to the views of other features and to those queries.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/language.hpp"
#include "app/core/overlay.hpp"
#include "app/core/text_selection.hpp"
#include "toolkit/widgets/animated.hpp"
#include "toolkit/core.hpp"
#include "toolkit/widgets/measured.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {

class App;
struct UiPrefs;

struct ViewFacts {
  explicit ViewFacts(const App& app);  // the aggregate fills it in

  const App& root;
  const model::SessionModel& session_model;
  const UiPrefs& prefs;
  UiLanguage ui_language = UiLanguage::English;
  std::uint8_t appearance = 0;  // 1 light, else dark
  toolkit::Size window_size;
  toolkit::Point cursor_position;
  const OverlaySlot& overlay;  // the menu or popover open over the window
  // The mouse selection in a selectable text, whichever view drew the block.
  const std::optional<TextSelection>& text_selection;
  // Where the measured widgets were laid out in the last frame.
  const toolkit::LayoutQuery& layout;
  // Reading these marks that a view animates (see toolkit::Animated).
  const toolkit::Animated<float>& anim_phase;  // spinners, pulses and shimmers
  const toolkit::Animated<std::uint32_t>& tick_count;
  bool trajectory_view = false;  // the trajectory tab shows
  bool virtualized_transcript = false;
};

}  // namespace veknative::app
