// The frame writers: picture in, `frame.jpg` and `frame.json` replaced in the exchange folder.
#include "phone_preview/frames.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "phone_preview/files.hpp"

namespace veknative::phone_preview {

namespace {

std::uint64_t rounded_u(double v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint64_t>(std::llround(v));
}

struct Meta {
  nlohmann::json client;
  std::uint32_t frame_w = 0, frame_h = 0;
  std::string label;
  const char* source = nullptr;
};

Status write_pair(const std::string& jpeg, const Meta& m, const FrameMeta& meta, const std::filesystem::path& dir,
                  const char* serialize_error) {
  if (auto made = create_exchange_dir(dir); !made) return made;
  if (auto written = write_file_replace(dir / "frame.jpg", jpeg); !written) return written;
  nlohmann::json doc;
  doc["capturedAt"] = base::unix_ms(std::chrono::system_clock::now());
  doc["client"] = m.client;
  doc["controlAllowed"] = meta.control_allowed;
  doc["frame"] = {{"w", m.frame_w}, {"h", m.frame_h}};
  doc["interactive"] = meta.interactive;
  doc["label"] = m.label;
  doc["seq"] = meta.seq;
  if (m.source) doc["source"] = m.source;
  std::string text;
  try {
    text = doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return err(fmt::format(fmt::runtime(serialize_error), e.what()));
  }
  return write_file_replace(dir / "frame.json", text);
}

}  // namespace

Result<EncodedFrame> encode_window_frame(const picture::Rgba& picture, const CaptureGeometry& g,
                                         std::uint32_t target_width, std::uint8_t quality) {
  const auto W = picture.width, H = picture.height;
  if (W == 0 || H == 0) return err("window capture is empty");
  const double scale = g.source_width > 0 ? W / g.source_width : 1.0;
  const auto inset_px =
      static_cast<std::uint32_t>(std::min<double>(std::round(std::max(g.top_inset, 0.0) * scale), 4294967295.0));
  const std::uint32_t x = std::min(g.left_offset_px, W - 1);
  const std::uint64_t y_sum = static_cast<std::uint64_t>(g.top_offset_px) + inset_px;
  const auto y =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::min<std::uint64_t>(y_sum, 0xffffffffu), H - 1));
  // The crop is only a window on the picture: the scaler and the encoder read it in place.
  const picture::Area cut{x, y, W - x, H - y};
  Result<std::string> jpeg = err("");
  std::uint32_t out_w = cut.width, out_h = cut.height;
  if (target_width != 0 && target_width < cut.width) {
    out_w = target_width;
    out_h = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::llround(static_cast<double>(target_width) * cut.height / cut.width)));
    jpeg = picture::encode_jpeg(picture::resize_triangle(picture, out_w, out_h, cut), quality);
  } else {
    jpeg = picture::encode_jpeg(picture, quality, cut);
  }
  if (!jpeg) return err(fmt::format("encode window jpeg: {}", jpeg.error()));
  return EncodedFrame{std::move(*jpeg), out_w, out_h};
}

Status capture_window_frame(const picture::Rgba& picture, const std::string& label, const CaptureGeometry& g,
                            std::uint32_t target_width, std::uint8_t quality, const FrameMeta& meta,
                            const std::filesystem::path& dir) {
  const EncodedFrame frame = VEK_TRY(encode_window_frame(picture, g, target_width, quality));
  Meta m;
  const double scale = g.source_width > 0 ? picture.width / g.source_width : 1.0;
  m.client = {{"w", rounded_u(g.source_width)},
              {"h", rounded_u(std::max(g.source_height - g.top_inset, 1.0))},
              {"scale", scale}};
  m.frame_w = frame.width;
  m.frame_h = frame.height;
  m.label = label;
  m.source = "window";
  return write_pair(frame.jpeg, m, meta, dir, "serialize window metadata: {}");
}

Status capture_window_frame(std::string_view picture, const std::string& label, const CaptureGeometry& g,
                            std::uint32_t target_width, std::uint8_t quality, const FrameMeta& meta,
                            const std::filesystem::path& dir) {
  auto decoded = picture::decode_picture(picture);
  if (!decoded) return err(fmt::format("decode window capture: {}", decoded.error()));
  return capture_window_frame(*decoded, label, g, target_width, quality, meta, dir);
}

Status capture_cdp_frame(std::string_view jpeg, const std::string& label, double viewport_width, double viewport_height,
                         const FrameMeta& meta, const std::filesystem::path& dir) {
  if (jpeg.empty()) return err("empty CDP screenshot");
  auto size = picture::picture_size(jpeg);
  if (!size) return err(fmt::format("decode CDP jpeg: {}", size.error()));
  if (size->first == 0 || size->second == 0) return err("CDP screenshot is empty");
  Meta m;
  m.client = {{"w", rounded_u(viewport_width)}, {"h", rounded_u(viewport_height)}, {"scale", 1}};
  m.frame_w = size->first;
  m.frame_h = size->second;
  m.label = label;
  m.source = "cdp";
  return write_pair(std::string(jpeg), m, meta, dir, "serialize preview metadata: {}");
}

Status capture_app_frame(const AppScreenshot& shot, std::uint32_t target_width, std::uint8_t quality,
                         const FrameMeta& meta, const std::filesystem::path& dir) {
  if (shot.width == 0 || shot.height == 0) return err("empty screenshot");
  const auto expected = static_cast<std::uint64_t>(shot.width) * 4 * shot.height;
  if (shot.rgba.size() != expected)
    return err(fmt::format("screenshot buffer is {} bytes, expected {}", shot.rgba.size(), expected));
  picture::Rgba image{shot.width, shot.height, shot.rgba};
  if (target_width != 0 && target_width < shot.width) {
    const float h =
        static_cast<float>(shot.height) * (static_cast<float>(target_width) / static_cast<float>(shot.width));
    image = picture::resize_triangle(image, target_width,
                                     std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(h))));
  }
  auto jpeg = picture::encode_jpeg(image, quality);
  if (!jpeg) return err(fmt::format("encode preview jpeg: {}", jpeg.error()));
  Meta m;
  m.client = {{"w", shot.width}, {"h", shot.height}, {"scale", shot.scale}};
  m.frame_w = image.width;
  m.frame_h = image.height;
  m.label = "VEKNative";
  return write_pair(*jpeg, m, meta, dir, "serialize preview metadata: {}");
}

}  // namespace veknative::phone_preview
