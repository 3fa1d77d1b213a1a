#include "windowed/run_app.hpp"

#include "setup/app.hpp"
#include "windowed/app_window.hpp"

namespace veknative::windowed {

extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

std::span<const std::uint8_t> window_icon_png() {
  return {reinterpret_cast<const std::uint8_t*>(kWindowIconPng), kWindowIconPngSize};
}

toolkit::Settings application_settings(const startup::CliOptions& options, std::span<const std::uint8_t> icon_png) {
  toolkit::Settings settings = setup::window_settings(options);
  settings.default_font = "Inter";
  settings.default_text_size = 16.0f;
  settings.antialiasing = true;
  toolkit::ImageHandle icon = toolkit::ImageHandle::from_bytes({icon_png.begin(), icon_png.end()});
  if (icon.valid()) settings.icon = std::move(icon);
  return settings;
}

int run_app(const startup::CliOptions& options) {
  setup::SetupServices services = setup::SetupServices::system();
  services.main_window = app_window_factory();
  return setup::run_windowed_with(options, std::move(services), application_settings(options));
}

}  // namespace veknative::windowed
