// Handlers of the composer, the prompt queue, attachments, drops and screenshots. They are given
// the composer's room; what they change elsewhere they ask by the other feature's message.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/composer/actions.hpp"
#include "app/pictures/messages.hpp"
#include "app/files/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/composer/handlers.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/tasks.hpp"
#include "app/kit/input.hpp"
#include "app/core/window_messages.hpp"
#include "app/core/window_payloads.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace K = ui::text_key;

namespace composer {

namespace {
template <MessageKind K>
auto& payload(Message& m) {
  return m.get<K>();
}

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::string(home);
}

Task after_attach(ComposerRoom& room, bool added) {
  if (added) room.follow_transcript();
  return {};
}

// A pasted text whose every line names an existing file attaches the files as if they were dropped
// on the composer. Their reads run on the blocking pool; the paste comes back naming the files by
// their absolute paths and takes the reads. None: the paste is text.
std::optional<Task> paste_files(ComposerRoom& room, const std::string& text) {
  const auto base = composer_working_directory(room);
  const auto home = home_folder();
  const auto paths = pasted_path_lines(text, base, home);
  if (!paths) return std::nullopt;
  if (auto reads = take_staging_reads(room, *paths)) {
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < paths->size(); ++i)
      tasks.push_back(handle_file_drop(room, (*paths)[i], true, (*reads)[i]));
    return Task::batch(std::move(tasks));
  }
  auto files = pasted_file_paths(text, base, home);
  if (!files) return std::nullopt;
  toolkit::EditorAction again;
  again.kind = toolkit::EditorAction::Kind::Paste;
  for (auto& file : *files) {
    std::error_code ec;
    if (auto absolute = std::filesystem::absolute(file, ec); !ec) file = std::move(absolute);
    if (!again.text.empty()) again.text += '\n';
    again.text += file.string();
  }
  return read_for_staging_task(room, *files, true, msg::ComposerEdit(std::move(again)));
}

// The file dialog opens in the session's folder when it is on this computer, else in the home
// folder (never in the program's own working folder).
toolkit::Task pick_files(const ComposerRoom& room, toolkit::Task::DialogKind kind, bool many) {
  toolkit::FileDialogOptions options;
  std::error_code ec;
  if (auto cwd = composer_working_directory(room); cwd && std::filesystem::is_directory(*cwd, ec))
    options.start_folder = *cwd;
  else if (auto home = home_folder())
    options.start_folder = *home;
  return app::file_dialog(kind, std::move(options), [many](std::vector<std::string> picked) -> toolkit::Msg {
    if (many) {
      std::vector<Path> paths(picked.begin(), picked.end());
      return msg::AttachPickedMany(std::move(paths));
    }
    std::optional<Path> path;
    if (!picked.empty()) path = Path(picked.front());
    return msg::AttachPicked(std::move(path));
  });
}
}  // namespace

// ---- composer ----

Task composer_edit(ComposerRoom& room, Message& m) {
  if (room.facts.text_selection) room.deliver(msg::TextSelectionDrop());
  const auto& action = payload<kind::ComposerEdit>(m);
  if (action.kind == toolkit::EditorAction::Kind::Paste) {
    if (auto task = paste_files(room, action.text)) return std::move(*task);
  }
  // Enter with nothing typed sends nothing, and adds no empty line either (Shift+Enter still does).
  if (action.kind == toolkit::EditorAction::Kind::Enter && !(action.modifiers & toolkit::kShift) &&
      base::trim_unicode(room.composer.composer_editor.text()).empty())
    return {};
  room.composer.composer_editor.perform(action);
  return {};
}

Task composer_send(ComposerRoom& room, Message&) { return send_prompt(room, false); }
Task composer_send_alternate(ComposerRoom& room, Message&) { return send_prompt(room, true); }

// The close button of the notices under the composer: they go together.
Task link_error_dismiss(ComposerRoom& room, Message&) {
  room.deliver(msg::WindowNoticeClear());
  room.composer.prompt_notice.reset();
  room.composer.prompt_notice_session.reset();
  room.composer.prompt_notice_details.clear();
  room.composer.composer_notice.reset();
  room.composer.composer_notice_session.reset();
  return {};
}

Task turn_stop(ComposerRoom& room, Message&) {
  if (const auto& s = room.session_model.selected_session_id) room.host(protocol::cmd::CancelTurn{*s});
  return {};
}

// ---- the prompt queue ----

Task queue_panel_expand_toggle(ComposerRoom& room, Message&) {
  room.composer.queue_panel_expanded = !room.composer.queue_panel_expanded;
  return {};
}

Task queue_edit_open(ComposerRoom& room, Message& m) {
  open_queue_editor(room, payload<kind::QueueEditOpen>(m));
  return toolkit::focus("queue-editor");
}

Task queue_editor_edit(ComposerRoom& room, Message& m) {
  if (room.composer.queue_editor) room.composer.queue_editor->editor.perform(payload<kind::QueueEditorEdit>(m));
  return {};
}

Task queue_edit_save(ComposerRoom& room, Message&) {
  save_queue_edit(room);
  return {};
}

Task queue_edit_close(ComposerRoom& room, Message&) {
  room.composer.queue_editor.reset();
  return {};
}

Task queue_item_remove(ComposerRoom& room, Message& m) {
  update_queue_item(room, payload<kind::QueueItemRemove>(m), {protocol::QueueItemAction::Kind::Remove, {}, {}});
  return {};
}

Task queue_item_steer(ComposerRoom& room, Message& m) {
  if (open_session_busy(room.session_model))
    update_queue_item(room, payload<kind::QueueItemSteer>(m), {protocol::QueueItemAction::Kind::Steer, {}, {}});
  return {};
}

Task queue_drag_start(ComposerRoom& room, Message& m) {
  const auto& s = room.session_model.selected_session_id;
  if (!s) return {};
  room.composer.queue_drag_item = QueueDrag{*s, payload<kind::QueueDragStart>(m), std::nullopt};
  room.composer.queue_drag = 0;
  return {};
}

Task queue_drag_over(ComposerRoom& room, Message& m) {
  if (!room.composer.queue_drag_item) return {};
  room.composer.queue_drag_item->over = payload<kind::QueueDragOver>(m);
  room.composer.queue_drag = 1;
  return {};
}

Task queue_drag_drop(ComposerRoom& room, Message&) {
  drop_queue_item(room);
  return {};
}

Task queue_drag_cancel(ComposerRoom& room, Message&) {
  room.composer.queue_drag_item.reset();
  room.composer.queue_drag = 2;
  return {};
}

Task queue_restore_accept(ComposerRoom& room, Message&) {
  // A session the Host no longer has takes nothing: its prompts are offered for the composer.
  if (!room.composer.queue_restore_offer || room.composer.queue_restore_offer->lost) return {};
  switch (restore_load_state(room)) {
    case RestoreLoadState::NotStarted:
      if (auto task = start_restore_load(room); !task.empty()) return task;
      break;  // no database file to read from in the background
    case RestoreLoadState::Loading: return {};
    case RestoreLoadState::Ready: break;
  }
  QueueRestoreOffer offer = std::move(*room.composer.queue_restore_offer);
  room.composer.queue_restore_offer.reset();
  requeue_leftover_prompts(room, std::move(offer));
  load_prompt_queue(room);
  return {};
}

Task queue_restore_later(ComposerRoom& room, Message&) {
  // Once accepted, the offer's attachments are on their way out of the store: it is not put back.
  if (restore_load_state(room) != RestoreLoadState::NotStarted) return {};
  put_leftover_prompts_away(room);
  return {};
}

Task queue_restore_take(ComposerRoom& room, Message&) {
  take_leftover_prompts(room);
  return {};
}

Task prompt_queue_written(ComposerRoom& room, Message& m) {
  apply_queue_written(room, payload<kind::PromptQueueWritten>(m));
  return {};
}

Task queue_restore_decline(ComposerRoom& room, Message&) {
  if (restore_load_state(room) == RestoreLoadState::Loading) return {};  // accepted already
  discard_leftover_prompts(room);
  return {};
}

// ---- screenshots ----

Task screenshot_area(ComposerRoom& room, Message&) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  room.deliver(msg::ScreenshotStart(false));
  return {};
}

Task screenshot_start(ComposerRoom& room, Message& m) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  if (room.composer.screenshot_busy) {
    room.status(K::ScreenshotAlreadyInProgress);
    return {};
  }
  const bool every = payload<kind::ScreenshotStart>(m);
  room.composer.screenshot_busy = true;
  room.status(every ? K::CapturingEveryDisplay : K::ChooseAreaWindowOr);
  return capture_screen(every, room.services.preview);
}

Task screenshot_result(ComposerRoom& room, Message& m) {
  room.composer.screenshot_busy = false;
  const auto& result = payload<kind::ScreenshotResult>(m);
  if (result.ok()) return attach_screenshot(room, result.value());
  if (result.error() == "screenshot cancelled") {
    room.status(K::ScreenshotCancelled);
  } else if (result.error() == kScreenCaptureUnsupported) {
    room.status(NoticeText(K::ScreenshotFailedError).with("error", NoticeText(K::ScreenCaptureNotSupported)));
  } else {
    room.status(NoticeText(K::ScreenshotFailedError, {{"error", result.error()}}));
  }
  return {};
}

// ---- clipboard, drops and the window handle ----

Task clipboard_image_paste(ComposerRoom& room, Message& m) {
  if (!payload<kind::ClipboardImagePaste>(m)) return {};
  if (room.facts.guest_screen) return paste_for_guest_room_task();
  return paste_from_clipboard_task();
}

Task clipboard_image_read(ComposerRoom& room, Message& m) {
  const auto& read = payload<kind::ClipboardImageRead>(m);
  if (!read) return {};
  if (!read->files.empty()) {
    // Copied files are read on the blocking pool; the paste comes back here with the reads.
    const std::vector<Path> paths(read->files.begin(), read->files.end());
    auto reads = take_staging_reads(room, paths);
    if (!reads) return read_for_staging_task(room, paths, false, msg::ClipboardImageRead(*read));
    bool added = false;
    for (std::size_t i = 0; i < paths.size(); ++i) added = attach_path_read(room, paths[i], (*reads)[i]) || added;
    return after_attach(room, added);
  }
  const std::size_t before = room.composer.composer_images.size();
  attach_pasted_image(room, *read);
  return after_attach(room, room.composer.composer_images.size() > before);
}

namespace {
float sane_scale(float s) { return std::isfinite(s) && s > 0.0f ? s : 1.0f; }
}  // namespace

Task file_dropped(ComposerRoom& room, Message& m) {
  const Path path = payload<kind::FileDropped>(m);
  room.composer.drag_active = false;
  room.composer.file_drag_markdown = false;
  room.composer.pointer_over_drop = false;
  // The guest screen's composer takes the drop as a picked image.
  if (room.facts.guest_screen) {
    room.deliver(msg::RoomImagesPicked({path.string()}));
    return {};
  }
  // The file is read on the blocking pool; the drop comes back here with the read.
  if (auto reads = take_staging_reads(room, {path})) {
    const StagingRead& read = reads->front();
    return handle_file_drop(room, path, read.over_composer, read);
  }
  const bool over = pointer_over_composer(room.layout, room.cursor_position);
  static const auto log = base::logger("VEKNative::app");
  log->info("file dropped on the window: {} ({}, at {:.0f},{:.0f}, scale {})", path.string(),
            over ? "composer" : "window", room.cursor_position.x, room.cursor_position.y, room.prefs.scale_factor);
  Task read = read_for_staging_task(room, {path}, over, msg::FileDropped(path));
  room.deliver(msg::WindowHandleRequest());
  return read;
}

Task file_hovered(ComposerRoom& room, Message& m) {
  const Path& path = payload<kind::FileHovered>(m);
  static const auto log = base::logger("VEKNative::app");
  log->info("file drag entered the window: {}", path.string());
  room.composer.drag_active = true;
  std::error_code ec;
  const bool markdown = !std::filesystem::is_directory(path, ec) && is_markdown_path(path);
  room.composer.file_drag_markdown = markdown;
  room.composer.pointer_over_drop = pointer_over_composer(room.layout, room.cursor_position);
  room.deliver(msg::WindowHandleRequest());
  return {};
}

Task file_hover_left(ComposerRoom& room, Message&) {
  room.composer.drag_active = false;
  room.composer.file_drag_markdown = false;
  room.composer.pointer_over_drop = false;
  return {};
}

Task window_opened(ComposerRoom& room, Message& m) {
  const auto& h = payload<kind::WindowOpened>(m);
  room.deliver(msg::WindowHandleKeep(h));
  room.deliver(msg::WindowRescaled(h.scale_factor));
  return {};
}

Task window_rescaled(ComposerRoom& room, Message& m) {
  room.prefs.scale_factor = sane_scale(payload<kind::WindowRescaled>(m));
  if (room.composer.drag_active)
    room.composer.pointer_over_drop = pointer_over_composer(room.layout, room.cursor_position);
  return {};
}

// ---- picking attachments ----

Task attach_file_pick(ComposerRoom& room, Message&) {
  return pick_files(room, toolkit::Task::DialogKind::OpenFile, false);
}
Task attach_files_pick(ComposerRoom& room, Message&) {
  return pick_files(room, toolkit::Task::DialogKind::OpenFiles, true);
}

// Picked files are read on the blocking pool; the pick comes back here with the reads.
Task attach_picked(ComposerRoom& room, Message& m) {
  const auto& path = payload<kind::AttachPicked>(m);
  if (!path) return {};
  auto reads = take_staging_reads(room, {*path});
  if (!reads) return read_for_staging_task(room, {*path}, false, msg::AttachPicked(*path));
  return after_attach(room, attach_path_read(room, *path, reads->front()));
}

Task attach_picked_many(ComposerRoom& room, Message& m) {
  const auto& paths = payload<kind::AttachPickedMany>(m);
  if (paths.empty()) return {};
  auto reads = take_staging_reads(room, paths);
  if (!reads) return read_for_staging_task(room, paths, false, msg::AttachPickedMany(paths));
  bool added = false;
  for (std::size_t i = 0; i < paths.size(); ++i) added = attach_path_read(room, paths[i], (*reads)[i]) || added;
  return after_attach(room, added);
}

// The reader's file is read on the blocking pool; the attach comes back here with the read and
// stages the file that was asked for, even when the reader has closed meanwhile.
Task attach_previewed_file(ComposerRoom& room, Message&) {
  const auto& reading = *room.facts.previewed_file_reading;
  const auto path = reading ? reading : *room.facts.reader_pending_document;
  if (!path) return {};
  if (auto reads = take_staging_reads(room, {*path})) {
    room.deliver(msg::PreviewedFileReadingKeep(std::nullopt));
    return after_attach(room, attach_file_read(room, *path, reads->front()));
  }
  room.deliver(msg::PreviewedFileReadingKeep(std::nullopt));
  if (room.composer.composer_files.size() >= kMaxPromptFiles)
    return after_attach(room, attach_file_read(room, *path, StagingRead{}));
  room.deliver(msg::PreviewedFileReadingKeep(*path));
  return read_for_staging_task(room, {*path}, false, msg::AttachPreviewedFile());
}

// ---- the composer's attachment row ----

Task composer_file_view(ComposerRoom& room, Message& m) {
  const auto index = payload<kind::ComposerFileView>(m);
  if (index >= room.composer.composer_files.size()) return {};
  const auto& file = room.composer.composer_files[index];
  if (!image_mime_for_path(file.name)) return {};
  room.deliver(msg::ComposerPictureShow(file.name));
  return {};
}

Task composer_file_remove(ComposerRoom& room, Message& m) {
  const auto index = payload<kind::ComposerFileRemove>(m);
  if (index < room.composer.composer_files.size())
    room.composer.composer_files.erase(room.composer.composer_files.begin() + static_cast<std::ptrdiff_t>(index));
  room.deliver(msg::ComposerPictureClose());
  return {};
}

Task composer_image_remove(ComposerRoom& room, Message& m) {
  const auto index = payload<kind::ComposerImageRemove>(m);
  if (index < room.composer.composer_images.size())
    room.composer.composer_images.erase(room.composer.composer_images.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

}  // namespace composer
}  // namespace veknative::app
