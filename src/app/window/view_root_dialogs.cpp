// The modal layers at the head of the body's overlay list: the cast target popup, the git error and
// About dialogs, the LAN pairing request card, the queued messages restore card (each drawn by its
// feature from its record), and the window panel layers (settings with its drop-down list, the apps
// panel, the title-bar menus); and the dialog card's frame the features' cards share.
#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/apps/view.hpp"
#include "app/cast/view.hpp"
#include "app/composer/view_input.hpp"
#include "app/git/views.hpp"
#include "app/pickers/views.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/relay/views.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/view.hpp"
#include "app/update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "app/window/view_input.hpp"
#include "app/window/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

// ---- cast target popup ----

std::optional<tk::Element> view_cast_target_popup(const RootViewInput& app, const tk::Element& base) {
  return cast_feature::view_target_popup(app.cast, app, base);
}

// ---- git error and About dialogs ----

std::optional<tk::Element> view_git_error_layer(const RootViewInput& app, const tk::Element& base) {
  if (!git::failure_dialog_open(app.git)) return std::nullopt;
  return root::modal_layer(base, 0.62f, msg::BackdropPressed(), view_git_error(app), 20, false);
}

std::optional<tk::Element> view_about_layer(const RootViewInput& app, const tk::Element& base) {
  if (!overlay_is<overlay::UpdateDialog>(app.overlay)) return std::nullopt;
  return root::modal_layer(base, 0.62f, msg::UpdateOverlayClose(), view_about_dialog(app.root), 20, true);
}

// ---- LAN pairing request card ----

std::optional<tk::Element> view_pairing_request_card(const RootViewInput& app, const tk::Element& base) {
  return relay_panel::view_pairing_request_card(app.relay, app, base);
}

// ---- queued messages restore card ----

std::optional<tk::Element> view_queue_restore_card(const RootViewInput& app, const tk::Element& base) {
  return view_queue_restore_card(app.composer, app, base);
}

// ---- window panel layers ----

std::optional<tk::Element> view_settings_layer(const RootViewInput& app, const tk::Element& base) {
  if (open_dialog(app.overlay) != DialogKind::Settings) return std::nullopt;
  tk::Element layer = root::modal_layer(base, 0.68f, msg::BackdropPressed(), view_settings(app.root), 16, true);
  if (!settings_view::dropdown_open(app.settings)) return layer;
  return tk::stack({layer, root::backdrop(tk::Color::transparent(), msg::SettingsDropdownClose()), settings_view::view_dropdown(app.root)})
      .width(Length::fill())
      .height(Length::fill());
}

std::optional<tk::Element> view_apps_layer(const RootViewInput& app, const tk::Element& base) {
  if (!overlay_is<overlay::AppsLauncher>(app.overlay)) return std::nullopt;
  return root::modal_layer(base, 0.45f, msg::AppsLauncherToggle(), view_apps_rail(app.root), 20, true);
}

float window_menu_left(float ax, float W) {
  float limit = std::max(W - 228.0f, 8.0f);
  float x = std::min(ax - 8.0f, limit);
  return std::max(x, 8.0f);
}

std::optional<tk::Element> view_window_menu_layer(const RootViewInput& app, const tk::Element& base) {
  const auto* menu = overlay_as<overlay::TitleMenu>(app.overlay);
  if (!menu) return std::nullopt;
  return root::anchored_popover_layer(base, msg::MenuClose(), view_menu_bar(app.root),
                                      window_menu_left(menu->anchor.x, app.window_size.width), 3);
}

}  // namespace veknative::app
