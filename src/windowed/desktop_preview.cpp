// The desktop's phone-preview port.
#include "windowed/desktop_preview.hpp"

#include "host/lan_address.hpp"
#include "platform/screen.hpp"
#include "preview/autoconfig.hpp"
#include "picture/picture.hpp"

namespace veknative::windowed {

namespace {

class DesktopPreview final : public app::PhonePreview {
 public:
  std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() override {
    preview::AutoconfigProbe probe;
    probe.lan_address = [] { return host::local_lan_address(); };
    auto found = preview::autoconfigure_preview(probe);
    return {std::move(found.web_urls), std::move(found.cdp_endpoint)};
  }

  app::ScreenPicture capture_screen() override {
    app::ScreenPicture out;
    auto screen = platform::Screen::open();
    if (!screen) {
      out.unsupported = true;
      return out;
    }
    auto pixels = (*screen)->capture_screen();
    if (!pixels) {
      out.error = pixels.error();
      return out;
    }
    auto png = picture::encode_png(picture::Rgba{pixels->width, pixels->height, std::move(pixels->rgba)}, true);
    if (!png) {
      out.error = "encode screenshot: " + png.error();
      return out;
    }
    out.png = std::move(*png);
    out.width = pixels->width;
    out.height = pixels->height;
    return out;
  }

  // Runs on the window's thread, once a second while the preview is on: the display connection
  // stays open between listings (the screenshot's own, on the blocking pool, is apart).
  Result<std::vector<platform::ScreenWindow>> list_windows() override {
    if (!screen_) {
      auto opened = platform::Screen::open();
      if (!opened) return err(opened.error());
      screen_ = std::move(*opened);
    }
    auto windows = screen_->list_windows();
    if (!windows) screen_.reset();  // a display that went away is opened again next time
    return windows;
  }

 private:
  std::unique_ptr<platform::Screen> screen_;
};

}  // namespace

std::shared_ptr<app::PhonePreview> make_desktop_preview() { return std::make_shared<DesktopPreview>(); }

}  // namespace veknative::windowed
