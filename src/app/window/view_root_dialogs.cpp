// The window's own layer over the body, the open title-bar menu (the features register theirs:
// the cast target popup, the git error and About dialogs, the pairing request and restore cards,
// the settings window and the apps launcher).
#include <algorithm>

#include "app/core/view_facts.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/messages.hpp"
#include "app/window/update_entries.hpp"
#include "app/window/view_input.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/window/views.hpp"

namespace veknative::app {

namespace tk = toolkit;

// ---- the title-bar menus ----

float window_menu_left(float ax, float W) {
  float limit = std::max(W - 228.0f, 8.0f);
  float x = std::min(ax - 8.0f, limit);
  return std::max(x, 8.0f);
}

std::optional<tk::Element> view_window_menu_layer(const WindowSlice&, const ViewFacts& app, const tk::Element& base) {
  const auto* menu = overlay_as<overlay::TitleMenu>(app.overlay);
  if (!menu) return std::nullopt;
  return root::anchored_popover_layer(base, msg::MenuClose(), view_menu_bar(app.root),
                                      window_menu_left(menu->anchor.x, app.window_size.width), 3);
}

}  // namespace veknative::app
