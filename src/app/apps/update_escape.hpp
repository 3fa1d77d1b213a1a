// What Escape closes of the apps surface: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"

#define VEK_APPS_ESCAPES(X) \
  X(100, apps, escape_apps_launcher) \
  X(330, apps, escape_apps_page)

namespace veknative::app::apps {

inline EscapeAnswer escape_apps_launcher(AppsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::AppsLauncher>(slot));
}
inline EscapeAnswer escape_apps_page(AppsSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (s.apps_page == AppsPage::None) return EscapeAnswer::not_open();
  return close_by(msg::AppsClose(), [&] { s.apps_page = AppsPage::None; });
}

}  // namespace veknative::app::apps
