// The frame pair the bridge plugin serves to the phone: `frame.jpg` and its metadata `frame.json`,
// written from a window capture, a rendered viewport, a DevTools page or the program's own window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "picture/picture.hpp"

namespace veknative::phone_preview {

// Where the phone's frame lies in the captured source.
struct CaptureGeometry {
  double source_width = 1;  // the source's width in its own units
  double source_height = 1;
  double top_inset = 0;  // units left out at the top (title bar and the configured band)
  std::uint32_t left_offset_px = 0;
  std::uint32_t top_offset_px = 0;
};

struct FrameMeta {
  std::uint64_t seq = 0;
  bool control_allowed = false;
  bool interactive = false;
};

// Decodes the picture (PNG or JPEG), cuts the geometry's band off, scales it down to
// `target_width` (0: never), encodes it at `quality` and replaces the pair in `dir`.
Status capture_window_frame(std::string_view picture, const std::string& label, const CaptureGeometry& geometry,
                            std::uint32_t target_width, std::uint8_t quality, const FrameMeta& meta,
                            const std::filesystem::path& dir);
// The same for a picture already decoded (the X11 capture hands over its pixels).
Status capture_window_frame(const picture::Rgba& picture, const std::string& label, const CaptureGeometry& geometry,
                            std::uint32_t target_width, std::uint8_t quality, const FrameMeta& meta,
                            const std::filesystem::path& dir);
// The crop, scale and JPEG of a window frame, without the files: the bytes and the frame's size.
struct EncodedFrame {
  std::string jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<EncodedFrame> encode_window_frame(const picture::Rgba& picture, const CaptureGeometry& geometry,
                                         std::uint32_t target_width, std::uint8_t quality);
// Writes the page's JPEG as it came, with the viewport's size as the client area.
Status capture_cdp_frame(std::string_view jpeg, const std::string& label, double viewport_width, double viewport_height,
                         const FrameMeta& meta, const std::filesystem::path& dir);
// The toolkit's screenshot of the program window: RGBA rows, its size and scale factor.
struct AppScreenshot {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
};
Status capture_app_frame(const AppScreenshot& shot, std::uint32_t target_width, std::uint8_t quality,
                         const FrameMeta& meta, const std::filesystem::path& dir);

}  // namespace veknative::phone_preview
