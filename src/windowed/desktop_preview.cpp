// The desktop's phone-preview port.
#include "windowed/desktop_preview.hpp"

#include <mutex>

#include "host/lan_address.hpp"
#include "platform/screen.hpp"
#include "phone_preview/autoconfig.hpp"
#include "phone_preview/inject.hpp"
#include "picture/picture.hpp"

namespace veknative::windowed {

namespace {

class DesktopPreview final : public app::PhonePreview {
 public:
  std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() override {
    phone_preview::AutoconfigProbe probe;
    probe.lan_address = [] { return host::local_lan_address(); };
    auto found = phone_preview::autoconfigure_preview(probe);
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
  // stays open between listings and input batches (the captures', on the blocking pool, is apart).
  Result<std::vector<platform::ScreenWindow>> list_windows() override {
    VEK_TRY(open(screen_));
    auto windows = screen_->list_windows();
    if (!windows) screen_.reset();  // a display that went away is opened again next time
    return windows;
  }

  platform::InputSink* input_sink() override {
    if (!open(screen_)) return nullptr;
    return screen_.get();
  }

  // The captures run on the blocking pool, one at a time on their own connection (which keeps
  // the windows it redirected for whole pictures).
  Result<std::pair<platform::Pixels, platform::ScreenWindow>> capture_window(std::uint32_t id) override {
    std::lock_guard lock(capture_mutex_);
    VEK_TRY(open(capture_screen_));
    auto got = capture_screen_->capture_window(id);
    if (!got) capture_screen_.reset();
    return got;
  }

  Result<std::pair<platform::Pixels, platform::ScreenWindow>> capture_matching_window(
      const std::string& text) override {
    std::lock_guard lock(capture_mutex_);
    VEK_TRY(open(capture_screen_));
    auto windows = capture_screen_->list_windows();
    if (!windows) {
      capture_screen_.reset();
      return err(windows.error());
    }
    const platform::ScreenWindow found = VEK_TRY(phone_preview::find_window(*windows, text));
    return capture_screen_->capture_window(found.id);
  }

  std::optional<std::pair<float, float>> window_origin(std::uint64_t handle) override {
    std::lock_guard lock(capture_mutex_);
    if (!open(capture_screen_)) return std::nullopt;
    auto at = capture_screen_->origin(handle);
    if (!at) return std::nullopt;
    return std::pair<float, float>{static_cast<float>(at->first), static_cast<float>(at->second)};
  }

 private:
  static Status open(std::unique_ptr<platform::Screen>& screen) {
    if (screen) return {};
    screen = VEK_TRY(platform::Screen::open());
    return {};
  }

  std::unique_ptr<platform::Screen> screen_;
  std::mutex capture_mutex_;
  std::unique_ptr<platform::Screen> capture_screen_;
};

}  // namespace

std::shared_ptr<app::PhonePreview> make_desktop_preview() { return std::make_shared<DesktopPreview>(); }

}  // namespace veknative::windowed
