// Background tasks of the native file and folder dialogs and of the picture viewer's clipboard
// copy; each answers with exactly one message.
#include <algorithm>

#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/kit/input.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/core/tasks.hpp"
#include "model/file_kind.hpp"
#include "toolkit/runtime/clipboard.hpp"

namespace veknative::app {

namespace {

std::string images_filter(std::string_view label) {
  std::string patterns;
  for (const char* ext : kPictureExtensions) patterns += fmt::format("{}*.{}", patterns.empty() ? "" : " ", ext);
  return fmt::format("{} ({})", label, patterns);
}

std::string signature_extension(const std::vector<std::uint8_t>& b) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
    if (b.size() < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0x89, 'P', 'N', 'G'})) return "png";
  if (starts({0xFF, 0xD8, 0xFF})) return "jpg";
  if (starts({'G', 'I', 'F', '8'})) return "gif";
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return "webp";
  if (starts({'B', 'M'})) return "bmp";
  return "png";
}

}  // namespace

std::string picture_save_name(const Picture& picture) {
  if (!picture.name.empty() && model::is_image_path(picture.name)) return picture.name;
  const std::string stem = picture.name.empty() ? "image" : picture.name;
  static const std::vector<std::uint8_t> none;
  return fmt::format("{}.{}", stem, signature_extension(picture.bytes ? *picture.bytes : none));
}

toolkit::Task pick_attachment_image() {
  toolkit::FileDialogOptions options;
  options.filters = {images_filter("Images")};
  return app::file_dialog(toolkit::Task::DialogKind::OpenFile, std::move(options),
                          [](std::vector<std::string> picked) -> toolkit::Msg {
                            std::optional<Path> path;
                            if (!picked.empty()) path = Path(picked.front());
                            return msg::AttachPicked(std::move(path));
                          });
}

toolkit::Task copy_picture_to_clipboard(Picture picture) {
  return toolkit::Task::blocking(
      [picture = std::move(picture)]() -> toolkit::Msg {
        std::vector<std::uint8_t> bytes = picture.bytes ? *picture.bytes : std::vector<std::uint8_t>{};
        auto image = toolkit::ImageHandle::from_bytes(std::move(bytes));
        if (!image.valid()) return msg::PictureCopied(TaskStatus(std::string(kPictureUndecodable)));
        toolkit::clipboard::write_image(image);
        return msg::PictureCopied(TaskStatus{});
      },
      [](std::string error) -> toolkit::Msg { return msg::PictureCopied(TaskStatus(std::move(error))); });
}

toolkit::Task save_picture_as(Picture picture, std::string suggested_name) {
  toolkit::FileDialogOptions options;
  options.suggested_name = std::move(suggested_name);
  options.filters = {images_filter("Image")};
  return app::file_dialog(toolkit::Task::DialogKind::Save, std::move(options),
                          [bytes = std::move(picture.bytes)](std::vector<std::string> chosen) -> toolkit::Msg {
                            std::optional<std::string> path;
                            if (!chosen.empty()) path = std::move(chosen.front());
                            return msg::PictureSaveChosen(PictureSaveTarget{std::move(path), bytes});
                          });
}

toolkit::Task choose_folder(std::function<Message(std::optional<std::string>)> maker, std::string title) {
  toolkit::FileDialogOptions options;
  options.title = std::move(title);
  return app::file_dialog(toolkit::Task::DialogKind::Folder, std::move(options),
                          [maker = std::move(maker)](std::vector<std::string> picked) -> toolkit::Msg {
                            std::optional<std::string> folder;
                            if (!picked.empty()) folder = picked.front();
                            return maker(std::move(folder));
                          });
}

}  // namespace veknative::app
