// The window's layout messages: resizing, the two splitters and the pointer that drags them, and
// the preferences file that keeps the chosen widths.
#include <algorithm>

#include <fmt/format.h>

#include "app/handlers.hpp"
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
  p.crop = crop_shortcut;
  p.fullscreen = fullscreen_shortcut;
  p.sidebar_width = sidebar_width;
  p.right_panel_width = preview_pane_width;
  p.create_reasoning = composer_reasoning;
  p.no_gradients = no_gradients;
  p.keep_awake = static_cast<startup::KeepAwakeMode>(std::min<std::uint8_t>(keep_awake_mode, 2));
  // The App's configuration root is the settings folder that preferences.json lives in.
  auto written = base::atomic_write_file(config_root / "preferences.json", startup::preferences_to_json(p));
  if (!written.ok()) {
    shortcut_notice = ui_language ? fmt::format("无法保存快捷键设置：{}", written.error())
                                  : fmt::format("could not save shortcuts: {}", written.error());
  }
}

namespace handlers {

Task window_resized(App& app, Message& m) {
  const auto& size = m.get<MessageKind::WindowResized>();
  app.window_size = size;
  app.sidebar_width = clamp_sidebar_width(app.sidebar_width, size.width);
  app.preview_pane_width = clamp_preview_pane_width(app.preview_pane_width, size.width, app.sidebar_width);
  app.sync_terminal_size();
  return Task::none();
}

Task sidebar_splitter_press(App& app, Message&) {
  app.sidebar_drag = true;
  app.sidebar_drag_offset = app.cursor_position.x - app.sidebar_width;
  return Task::none();
}

Task right_splitter_press(App& app, Message&) {
  app.right_panel_drag = true;
  app.right_panel_drag_offset = app.cursor_position.x + app.preview_pane_width;
  return Task::none();
}

Task pointer_released_after_drag(App& app, Message&) {
  if (!app.sidebar_drag && !app.right_panel_drag) return Task::none();
  app.sidebar_drag = false;
  app.right_panel_drag = false;
  app.save_ui_preferences();
  return Task::none();
}

Task cursor_moved(App& app, Message& m) {
  app.cursor_position = m.get<MessageKind::CursorMoved>();
  const float x = app.cursor_position.x;
  const float w = app.window_size.width;
  if (app.sidebar_drag) app.sidebar_width = clamp_sidebar_width(x - app.sidebar_drag_offset, w);
  if (app.right_panel_drag) {
    app.preview_pane_width = clamp_preview_pane_width(app.right_panel_drag_offset - x, w, app.sidebar_width);
  }
  return Task::none();
}

}  // namespace handlers
}  // namespace veknative::app
