// Staging images and files in the composer: the limits, the status texts, dropped files, the
// clipboard paste read and the screen capture.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>

#include <QBuffer>
#include <QImage>

#include <fmt/format.h>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/core/tasks.hpp"
#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/guest_room/messages.hpp"
#include "base/utf8.hpp"
#include "base/text.hpp"
#include "toolkit/runtime/clipboard.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

namespace fs = std::filesystem;
namespace K = ui::text_key;

// The last component when it is valid UTF-8, else `fallback`.
std::string utf8_name(const fs::path& path, const char* fallback) {
  std::string name = path.filename().string();
  if (name.empty() || !base::utf8_valid(name)) return fallback;
  return name;
}

// The whole file, or the operating system's reason.
Result<SharedBytes, std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(std::string(std::strerror(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return err(std::string(std::strerror(errno)));
  return SharedBytes(std::make_shared<const std::string>(std::move(buffer).str()));
}

std::optional<toolkit::ImageHandle> preview_of(const SharedBytes& bytes) {
  if (!bytes || bytes->empty()) return std::nullopt;
  return toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

std::uint64_t kib_down(std::uint64_t bytes) { return bytes / 1024; }
std::uint64_t kib_up(std::uint64_t bytes) { return (bytes + 1023) / 1024; }

// The catalogue entry of the model the composer sends to, when it lists its inputs without images.
std::optional<std::string> model_without_image_input(const ComposerRoom& room) {
  const auto* model = model::find_current_catalog_model(room.session_model);
  if (!model || !model->input_modalities) return std::nullopt;
  for (const auto& m : *model->input_modalities)
    if (m == "image") return std::nullopt;
  return model->id;
}

}  // namespace

bool is_markdown_path(const fs::path& path) {
  const std::string name = base::ascii_lower(path.filename().string());
  auto ends = [&](std::string_view s) {
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return ends(".md") || ends(".markdown");
}

std::string image_save_name(std::string_view hint, std::string_view bytes) {
  std::string name = fs::path(std::string(hint)).filename().string();
  if (!base::utf8_valid(name)) name.clear();
  name = std::string(base::trim_unicode(name));
  if (name.empty()) name = "image";
  if (image_mime_for_path(name)) return name;
  while (!name.empty() && name.back() == '.') name.pop_back();
  auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  const char* ext = "png";
  if (bytes.size() >= 4 && starts("\x89PNG"))
    ext = "png";
  else if (bytes.size() >= 2 && starts("\xFF\xD8"))
    ext = "jpg";
  else if (bytes.size() >= 4 && starts("GIF8"))
    ext = "gif";
  else if (bytes.size() > 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP")
    ext = "webp";
  else if (bytes.size() >= 2 && starts("BM"))
    ext = "bmp";
  return fmt::format("{}.{}", name, ext);
}

StagingRead read_for_staging(const fs::path& path) {
  StagingRead read;
  std::error_code ec;
  read.folder = fs::is_directory(path, ec);
  if (read.folder) return read;
  read.size = fs::file_size(path, ec);
  if (ec) {
    read.stat_error = ec.message();
    return read;
  }
  if (read.size > kMaxAttachmentBytes) return read;  // refused by size: never read
  auto bytes = read_whole(path);
  if (bytes.ok()) {
    read.bytes = bytes.value();
  } else {
    read.read_error = bytes.error();
  }
  return read;
}

namespace {
std::string stat_error_of(const StagingRead& read) {
  if (read.folder) return std::make_error_code(std::errc::is_a_directory).message();
  return read.stat_error.value_or(std::string());
}

// A refused attachment: the reason goes to the status line and to the composer's notice, where the
// user who tried to attach sees it.
bool refuse(ComposerRoom& room, NoticeText reason) {
  room.composer.composer_notice = reason;
  room.composer.composer_notice_session.reset();
  room.status(std::move(reason));
  return false;
}

// A staged attachment: a refusal still shown from an earlier try goes.
void staged(ComposerRoom& room, NoticeText line) {
  if (room.composer.composer_notice && room.composer.composer_notice->render(room.ui_language) == room.status_line())
    room.composer.composer_notice.reset();
  room.status(std::move(line));
}
}  // namespace

bool attach_file_read(ComposerRoom& room, const fs::path& path, const StagingRead& read) {
  if (room.composer.composer_files.size() >= kMaxPromptFiles) {
    return refuse(room, NoticeText(ui::text_key::PromptCarriesAtMost));
  }
  if (read.folder || read.stat_error) {
    return refuse(room, NoticeText(K::StatFileFailedError, {{"error", stat_error_of(read)}}));
  }
  if (read.size > kMaxAttachmentBytes) {
    std::string shown = path.filename().empty() ? path.string() : path.filename().string();
    shown = base::utf8_lossy(shown);  // a byte that is not UTF-8 shows as U+FFFD, never raw
    return refuse(room, NoticeText(K::FileLargerNameSize,
                                   {{"name", shown},
                                    {"size", fmt::format("{:.1f}", static_cast<double>(read.size) / 1048576.0)}}));
  }
  if (read.read_error || !read.bytes) {
    return refuse(room, NoticeText(K::ReadFileFailedError, {{"error", read.read_error.value_or(std::string())}}));
  }
  ComposerFile file(path);
  file.name = utf8_name(path, "file");
  file.bytes = read.bytes;
  staged(room,
         NoticeText(K::StagedNameSizeKiB, {{"name", file.name}, {"size", std::to_string(kib_down(file.size()))}}));
  room.composer.composer_files.push_back(std::move(file));
  return true;
}

bool attach_path_read(ComposerRoom& room, const fs::path& path, const StagingRead& read) {
  const auto mime = image_mime_for_path(path);
  if (!mime) return attach_file_read(room, path, read);
  if (read.folder || read.stat_error) {
    return refuse(room, NoticeText(K::StatImageFailedError, {{"error", stat_error_of(read)}}));
  }
  if (read.size > kMaxAttachmentBytes) {
    return refuse(room, NoticeText(K::ImageOverSizeLimit));
  }
  if (read.read_error || !read.bytes) {
    return refuse(room, NoticeText(K::ReadImageFailedError, {{"error", read.read_error.value_or(std::string())}}));
  }
  ComposerImage image{utf8_name(path, "image"), *mime, read.bytes, std::nullopt};
  if (room.composer.composer_images.size() >= kMaxPromptImages) {
    return refuse(room, NoticeText(ui::text_key::AtMost4Images));
  }
  staged(room,
         NoticeText(K::StagedNameSizeKiB, {{"name", image.name}, {"size", std::to_string(kib_down(image.size()))}}));
  image.preview = preview_of(image.bytes);
  room.composer.composer_images.push_back(std::move(image));
  return true;
}

std::optional<std::vector<StagingRead>> take_staging_reads(ComposerRoom& room, const std::vector<fs::path>& paths) {
  auto& reads = *room.composer.prompt_road.staging_reads;
  std::lock_guard lock(reads.mutex);
  std::vector<StagingRead> out;
  for (const auto& p : paths) {
    auto it = reads.done.find(p);
    if (it == reads.done.end()) return std::nullopt;
    out.push_back(it->second);
  }
  for (const auto& p : paths) reads.done.erase(p);
  return out;
}

Task read_for_staging_task(ComposerRoom& room, std::vector<fs::path> paths, bool over_composer, Message again) {
  auto reads = room.composer.prompt_road.staging_reads;
  // `failure`: why the read broke off, in the system's words.
  auto work = [reads, paths, over_composer](const std::optional<std::string>& failure) {
    for (const auto& p : paths) {
      StagingRead read;
      if (failure) {
        read.read_error = *failure;
      } else {
        read = read_for_staging(p);
      }
      read.over_composer = over_composer;
      std::lock_guard lock(reads->mutex);
      reads->done[p] = std::move(read);
    }
  };
  return toolkit::Task::blocking(
      [work, again]() -> toolkit::Msg {
        work(std::nullopt);
        return again;
      },
      // Whatever went wrong, the message comes back with a read for every path, so it is never
      // sent for reading again.
      [work, again](std::string why) -> toolkit::Msg {
        work(why);
        return again;
      });
}

void attach_pasted_image(ComposerRoom& room, const PastedImage& pasted) {
  if (pasted.error) {
    refuse(room, *pasted.error);
    return;
  }
  if (auto model = model_without_image_input(room)) {
    refuse(room, NoticeText(K::ModelModelDoesNot, {{"model", *model}}));
    return;
  }
  if (room.composer.composer_images.size() >= kMaxPromptImages) {
    refuse(room, NoticeText(ui::text_key::AtMost4Images));
    return;
  }
  const std::size_t size = pasted.png ? pasted.png->size() : 0;
  if (size > kMaxAttachmentBytes) {
    refuse(room, NoticeText(K::PastedImageLargerThan));
    return;
  }
  auto preview = preview_of(pasted.png);
  if (!preview || !preview->valid()) {
    refuse(room, NoticeText(K::PastedDataNotImage));
    return;
  }
  staged(room, NoticeText(K::PastedClipboardImageWidth, {{"width", std::to_string(pasted.width)},
                                                         {"height", std::to_string(pasted.height)},
                                                         {"size", std::to_string(kib_up(size))}}));
  room.composer.composer_images.push_back(
      ComposerImage{"pasted-image.png", "image/png", pasted.png, std::move(preview)});
}

void attach_restored_image(ComposerRoom& room, const std::optional<std::string>& name, const std::string& media_type,
                           SharedBytes bytes) {
  if (room.composer.composer_images.size() >= kMaxPromptImages) {
    refuse(room, NoticeText(ui::text_key::AtMost4Images));
    return;
  }
  if (bytes && bytes->size() > kMaxAttachmentBytes) {
    refuse(room, NoticeText(ui::text_key::RestoredImageLargerThan));
    return;
  }
  ComposerImage image;
  image.name = name && !base::trim_unicode(*name).empty() ? *name : "image.png";
  image.media_type = media_type;
  image.bytes = std::move(bytes);
  image.preview = preview_of(image.bytes);
  room.composer.composer_images.push_back(std::move(image));
}

void attachment_loads_before(ComposerRoom& room, const protocol::ev::Disconnected&) {
  room.composer.pending_fork.reset();
  room.composer.pending_attachment_loads.clear();
}
void attachment_loads_before(ComposerRoom& room, const protocol::ev::Error& e) {
  if (e.context == "session/fork") room.composer.pending_fork.reset();
  if (e.context == "session/fork" || e.context == "session/attachment") room.composer.pending_attachment_loads.clear();
}
void attachment_loads_before(ComposerRoom& room, const protocol::ev::AttachmentLoaded& loaded) {
  auto& loads = room.composer.pending_attachment_loads;
  auto it = loads.find(loaded.attachment_id);
  if (it == loads.end()) return;
  PendingAttachmentLoad load = std::move(it->second);
  loads.erase(it);
  if (room.composer.composer_owner == load.session_id)
    attach_restored_image(room, load.attachment.name, loaded.media_type,
                          std::make_shared<const std::string>(loaded.bytes));
}

Task attach_screenshot(ComposerRoom& room, const later::Screenshot& capture) {
  std::vector<NoticeText> notes;
  bool attached = false;
  if (room.facts.new_session || room.session_model.selected_session_id) {
    if (model_without_image_input(room)) {
      notes.push_back(NoticeText(K::CurrentModelDoesNot));
    } else if (room.composer.composer_images.size() >= kMaxPromptImages) {
      notes.emplace_back(ui::text_key::AtMost4Images);
    } else if (capture.png.size() > kMaxAttachmentBytes) {
      notes.push_back(NoticeText(K::ScreenshotOverSizeLimit));
    } else {
      auto bytes = std::make_shared<const std::string>(capture.png);
      room.composer.composer_images.push_back(ComposerImage{"screenshot.png", "image/png", bytes, preview_of(bytes)});
      attached = true;
    }
  }
  if (capture.clipboard_error)
    notes.push_back(NoticeText(K::ClipboardCopyFailedError, {{"error", *capture.clipboard_error}}));
  NoticeText line(attached ? K::ScreenshotAttachedWidthHeight : K::ScreenshotCapturedWidthHeight,
                  {{"width", std::to_string(capture.width)},
                   {"height", std::to_string(capture.height)},
                   {"size", std::to_string(kib_up(capture.png.size()))}});
  if (!capture.clipboard_error) line.then("; ").then(NoticeText(K::CopiedClipboardStatus));
  for (const auto& n : notes) line.then("; ").then(n);
  // A capture that could not be attached, or not copied, says so where the user looks.
  if (notes.empty()) {
    staged(room, std::move(line));
  } else {
    refuse(room, std::move(line));
  }
  if (attached) room.follow_transcript();
  // The capture leaves the clipboard to the window: the picture is put there here, as the status says.
  if (!capture.clipboard_error && !capture.png.empty())
    return toolkit::Task::clipboard_write_image(
        toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(capture.png.begin(), capture.png.end())));
  return {};
}

bool pointer_over_composer(const toolkit::LayoutQuery& layout, toolkit::Point cursor) {
  const auto r = layout.find(kComposerFrameId);
  return r && r->contains(cursor);
}

bool attach_dropped_path(ComposerRoom& room, const fs::path& path, const StagingRead& read) {
  if (read.folder) {
    return refuse(room, label_detail(ui::text_key::DropFileNotFolder, path.string()));
  }
  return attach_path_read(room, path, read);
}

Task handle_file_drop(ComposerRoom& room, const fs::path& path, bool over_composer, const StagingRead& read) {
  if (read.folder || !is_markdown_path(path) || over_composer) {
    if (attach_dropped_path(room, path, read)) room.follow_transcript();
    return {};
  }
  if (read.stat_error) {
    refuse(room, NoticeText(K::StatFileFailedError, {{"error", *read.stat_error}}));
    return {};
  }
  if (read.size > kMaxAttachmentBytes) {
    refuse(room, NoticeText(K::FileLargerSize,
                            {{"size", fmt::format("{:.1f}", static_cast<double>(read.size) / 1048576.0)}}));
    return {};
  }
  if (read.read_error || !read.bytes) {
    refuse(room, NoticeText(K::ReadFileFailedError, {{"error", read.read_error.value_or(std::string())}}));
    return {};
  }
  std::string text = base::utf8_lossy(*read.bytes);
  room.status(NoticeText(K::OpeningPath, {{"path", path.string()}}));
  room.deliver(msg::ReaderDocumentWait(path));
  room.deliver(msg::MarkdownReaderOpen(MarkdownDoc{path.filename().string(), std::move(text)}));
  // The dropped document opens in the reader with its contents, where it can still be attached.
  room.deliver(msg::ReaderOpen(2));
  return {};
}

namespace {

// What the clipboard holds to attach: copied files, else an image as PNG bytes, else nothing.
std::optional<PastedImage> read_clipboard_paste() {
  PastedImage pasted;
  auto files = toolkit::clipboard::read_files();
  if (!files.empty()) {
    pasted.files = std::move(files);
    return pasted;
  }
  auto image = toolkit::clipboard::read_image();
  if (!image) return std::nullopt;
  const QImage* picture = image->image();
  if (!picture || picture->isNull()) {
    pasted.error = NoticeText(ui::text_key::PastedDataNotImage);
    return pasted;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!picture->save(&buffer, "PNG")) {
    pasted.error = NoticeText(K::PastedImageCouldNot);
    return pasted;
  }
  pasted.png = std::make_shared<const std::string>(png.constData(), static_cast<std::size_t>(png.size()));
  pasted.width = static_cast<std::uint32_t>(picture->width());
  pasted.height = static_cast<std::uint32_t>(picture->height());
  return pasted;
}

}  // namespace

Task paste_from_clipboard_task() {
  return toolkit::Task::blocking([]() -> toolkit::Msg { return msg::ClipboardImageRead(read_clipboard_paste()); },
                                 // A read that fails counts as nothing pasted.
                                 [](std::string) -> toolkit::Msg { return msg::ClipboardImageRead(std::nullopt); });
}

Task paste_for_guest_room_task() {
  return toolkit::Task::blocking(
      []() -> toolkit::Msg {
        auto pasted = read_clipboard_paste();
        // Copied files are staged as picked ones; a pasted picture as its PNG bytes.
        if (pasted && !pasted->files.empty()) return msg::RoomImagesPicked(std::move(pasted->files));
        if (!pasted || !pasted->png) return msg::RoomImagePasted(std::nullopt);
        return msg::RoomImagePasted(*pasted->png);
      },
      [](std::string) -> toolkit::Msg { return msg::RoomImagePasted(std::nullopt); });
}

// How long a screenshot waits before it captures.
constexpr std::chrono::milliseconds kScreenshotSettle{140};

Task capture_screen(bool /*every_display*/, std::shared_ptr<PhonePreview> preview) {
  // Both modes take the whole screen: no area is chosen on screen yet. The capture waits a moment
  // so that the window has drawn itself without the menu that asked for it. A capture that dies
  // still answers, so the composer can take the next screenshot.
  return run_blocking(
      [preview = std::move(preview)]() -> Message {
        std::this_thread::sleep_for(kScreenshotSettle);
        const ScreenPicture picture = preview ? preview->capture_screen() : ScreenPicture{{}, 0, 0, std::nullopt, true};
        if (picture.unsupported)
          return msg::ScreenshotResult(Result<later::Screenshot>(err(std::string(kScreenCaptureUnsupported))));
        if (picture.error) return msg::ScreenshotResult(Result<later::Screenshot>(err(*picture.error)));
        return msg::ScreenshotResult(
            Result<later::Screenshot>(later::Screenshot(picture.png, picture.width, picture.height)));
      },
      "screenshot task failed: {}",
      [](std::string why) { return msg::ScreenshotResult(Result<later::Screenshot>(err(std::move(why)))); });
}

}  // namespace veknative::app
