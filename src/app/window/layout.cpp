// The window's layout messages: resizing, the two splitters and the pointer that drags them, and
// the preferences file that keeps the chosen widths.
#include <algorithm>

#include <fmt/format.h>

#include "app/handlers.hpp"
#include "app/slices.hpp"
#include "app/window/messages.hpp"
#include "base/atomic_file.hpp"
#include "startup/preferences.hpp"

namespace veknative::app {

float clamp_sidebar_width(float width, float window_width) {
  const float upper = std::clamp(window_width - 520.0f, 220.0f, 420.0f);
  return std::clamp(width, 220.0f, upper);
}

float clamp_preview_pane_width(float width, float window_width, float sidebar_width) {
  const float upper = std::clamp(window_width - sidebar_width - 380.0f, 280.0f, 680.0f);
  return std::clamp(width, 280.0f, upper);
}

void App::save_ui_preferences() {
  if (!preferences_ready) return;
  startup::Preferences p;
  p.crop = prefs.crop_shortcut;
  p.fullscreen = prefs.fullscreen_shortcut;
  p.sidebar_width = prefs.sidebar_width;
  p.right_panel_width = prefs.preview_pane_width;
  p.create_reasoning = prefs.composer_reasoning;
  p.no_gradients = prefs.no_gradients;
  p.keep_awake = static_cast<startup::KeepAwakeMode>(std::min<std::uint8_t>(prefs.keep_awake_mode, 2));
  // The App's configuration root is the settings folder that preferences.json lives in.
  auto written = base::atomic_write_file(config_root / "preferences.json", startup::preferences_to_json(p));
  if (!written.ok()) {
    settings.shortcut_notice = is_chinese(ui_language) ? fmt::format("无法保存快捷键设置：{}", written.error())
                                  : fmt::format("could not save shortcuts: {}", written.error());
  }
}

namespace handlers {

Task window_resized(App& app, Message& m) {
  const auto& size = m.get<kind::WindowResized>();
  app.window_size = size;
  app.prefs.sidebar_width = clamp_sidebar_width(app.prefs.sidebar_width, size.width);
  app.prefs.preview_pane_width = clamp_preview_pane_width(app.prefs.preview_pane_width, size.width, app.prefs.sidebar_width);
  app.sync_terminal_size();
  return Task::none();
}

Task sidebar_splitter_press(App& app, Message&) {
  app.window.sidebar_drag = true;
  app.window.sidebar_drag_offset = app.cursor_position.x - app.prefs.sidebar_width;
  return Task::none();
}

Task right_splitter_press(App& app, Message&) {
  app.window.right_panel_drag = true;
  app.window.right_panel_drag_offset = app.cursor_position.x + app.prefs.preview_pane_width;
  return Task::none();
}

Task pointer_released_after_drag(App& app, Message&) {
  if (!app.window.sidebar_drag && !app.window.right_panel_drag) return Task::none();
  app.window.sidebar_drag = false;
  app.window.right_panel_drag = false;
  app.save_ui_preferences();
  return Task::none();
}

Task cursor_moved(App& app, Message& m) {
  app.cursor_position = m.get<kind::CursorMoved>();
  const float x = app.cursor_position.x;
  const float w = app.window_size.width;
  if (app.window.sidebar_drag) app.prefs.sidebar_width = clamp_sidebar_width(x - app.window.sidebar_drag_offset, w);
  if (app.window.right_panel_drag) {
    app.prefs.preview_pane_width = clamp_preview_pane_width(app.window.right_panel_drag_offset - x, w, app.prefs.sidebar_width);
  }
  return Task::none();
}

}  // namespace handlers
}  // namespace veknative::app
