#include "windowed/run_app.hpp"

#include "net/embedded_file.hpp"
#include "setup/app.hpp"
#include "windowed/app_window.hpp"

namespace veknative::windowed {

std::span<const net::EmbeddedFile> window_icon_files();  // embedded at build time

std::span<const std::uint8_t> window_icon_png() {
  const net::EmbeddedFile& icon = window_icon_files().front();
  return {icon.data, icon.size};
}

toolkit::Settings application_settings(const startup::CliOptions& options, std::span<const std::uint8_t> icon_png) {
  toolkit::Settings settings = setup::window_settings(options);
  settings.default_font = "Inter";
  settings.default_text_size = 16.0f;
  settings.antialiasing = true;
  // Decoded when the window is given it, and not kept.
  settings.icon = toolkit::ImageHandle::from_bytes({icon_png.begin(), icon_png.end()});
  return settings;
}

int run_app(const startup::CliOptions& options) {
  setup::SetupServices services = setup::SetupServices::system();
  services.main_window = app_window_factory();
  return setup::run_windowed_with(options, std::move(services), application_settings(options));
}

}  // namespace veknative::windowed
