// The phone preview's window choice.
#include "app/preview/update.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "app/core/message_payloads.hpp"
#include "app/preview/messages.hpp"

namespace veknative::app::preview_feature {

later::CapturedWindowFrame frame_of(const toolkit::Screenshot& shot, std::string title) {
  later::CapturedWindowFrame frame;
  frame.title = std::move(title);
  const auto pixels = static_cast<std::size_t>(shot.width > 0 ? shot.width : 0) * static_cast<std::size_t>(shot.height > 0 ? shot.height : 0);
  if (pixels == 0 || shot.rgba.size() < pixels * 4) return frame;  // nothing whole to encode
  const QImage image(shot.rgba.data(), shot.width, shot.height, shot.width * 4, QImage::Format_RGBA8888);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return frame;
  frame.encoded = std::make_shared<const std::string>(png.constData(), static_cast<std::size_t>(png.size()));
  frame.width = static_cast<std::uint32_t>(shot.width);
  frame.height = static_cast<std::uint32_t>(shot.height);
  return frame;
}

Task choose_preview_window(PreviewSlice& state, std::optional<std::uint64_t> window) {
  if (!window) {
    state.last_error = "no window available for preview";
    state.capture_in_flight = false;
    return Task::none();
  }
  state.target_window = window;
  return Task::screenshot([](toolkit::Screenshot shot) { return toolkit::Msg(msg::PreviewWindowFrame(frame_of(shot, "VEKNative"))); });
}

Task window_chosen(PreviewSlice& state, Context&, Message& message) {
  return choose_preview_window(state, message.get<kind::PreviewWindowChosen>());
}

}  // namespace veknative::app::preview_feature
