// Handlers of the composer, the prompt queue, approvals and questions, attachments, drops and
// screenshots, the transcript item actions and the model picker.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/handlers.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/views.hpp"
#include "app/window/input.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "base/log.hpp"
#include "startup/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace K = ui::text_key;

namespace handlers {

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

Task after_attach(App& app, bool added) { return added ? follow_transcript_after_attach(app) : Task{}; }

// A pasted text whose every line names an existing file attaches the files as if they were dropped
// on the composer. Their reads run on the blocking pool; the paste comes back naming the files by
// their absolute paths and takes the reads. None: the paste is text.
std::optional<Task> paste_files(App& app, const std::string& text) {
  const auto base = composer_working_directory(app);
  const auto home = home_folder();
  const auto paths = pasted_path_lines(text, base, home);
  if (!paths) return std::nullopt;
  if (auto reads = take_staging_reads(app, *paths)) {
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < paths->size(); ++i)
      tasks.push_back(handle_file_drop(app, (*paths)[i], true, (*reads)[i]));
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
  return read_for_staging_task(app, *files, true, msg::ComposerEdit(std::move(again)));
}

// The file dialog opens in the session's folder when it is on this computer, else in the home
// folder (never in the program's own working folder).
toolkit::Task pick_files(const App& app, toolkit::Task::DialogKind kind, bool many) {
  toolkit::FileDialogOptions options;
  std::error_code ec;
  if (auto cwd = composer_working_directory(app); cwd && std::filesystem::is_directory(*cwd, ec)) options.start_folder = *cwd;
  else if (auto home = home_folder()) options.start_folder = *home;
  return toolkit::Task::file_dialog(kind, std::move(options), [many](std::vector<std::string> picked) -> toolkit::Msg {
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

Task composer_edit(App& app, Message& m) {
  app.transcript.transcript_selection.reset();
  const auto& action = payload<kind::ComposerEdit>(m);
  if (action.kind == toolkit::EditorAction::Kind::Paste) {
    if (auto task = paste_files(app, action.text)) return std::move(*task);
  }
  app.composer.composer_editor.perform(action);
  return {};
}

Task composer_send(App& app, Message&) { return send_prompt(app, false); }
Task composer_send_alternate(App& app, Message&) { return send_prompt(app, true); }

// The close button of the notices under the composer: they go together.
Task link_error_dismiss(App& app, Message&) {
  app.window.notice_line.reset();
  app.composer.prompt_notice.reset();
  app.composer.composer_notice.reset();
  return {};
}

Task turn_stop(App& app, Message&) {
  if (const auto& s = app.session_model.selected_session_id) app.send(protocol::cmd::CancelTurn{*s});
  return {};
}

// ---- the prompt queue ----

Task queue_panel_expand_toggle(App& app, Message&) {
  app.composer.queue_panel_expanded = !app.composer.queue_panel_expanded;
  return {};
}

Task queue_edit_open(App& app, Message& m) {
  open_queue_editor(app, payload<kind::QueueEditOpen>(m));
  return toolkit::focus("queue-editor");
}

Task queue_editor_edit(App& app, Message& m) {
  if (app.composer.queue_editor) app.composer.queue_editor->editor.perform(payload<kind::QueueEditorEdit>(m));
  return {};
}

Task queue_edit_save(App& app, Message&) {
  save_queue_edit(app);
  return {};
}

Task queue_edit_close(App& app, Message&) {
  app.composer.queue_editor.reset();
  return {};
}

Task queue_item_remove(App& app, Message& m) {
  update_queue_item(app, payload<kind::QueueItemRemove>(m), {protocol::QueueItemAction::Kind::Remove, {}, {}});
  return {};
}

Task queue_item_steer(App& app, Message& m) {
  if (open_session_busy(app))
    update_queue_item(app, payload<kind::QueueItemSteer>(m), {protocol::QueueItemAction::Kind::Steer, {}, {}});
  return {};
}

Task queue_drag_start(App& app, Message& m) {
  const auto& s = app.session_model.selected_session_id;
  if (!s) return {};
  app.composer.queue_drag_item = QueueDrag{*s, payload<kind::QueueDragStart>(m), std::nullopt};
  app.composer.queue_drag = 0;
  return {};
}

Task queue_drag_over(App& app, Message& m) {
  if (!app.composer.queue_drag_item) return {};
  app.composer.queue_drag_item->over = payload<kind::QueueDragOver>(m);
  app.composer.queue_drag = 1;
  return {};
}

Task queue_drag_drop(App& app, Message&) {
  drop_queue_item(app);
  return {};
}

Task queue_drag_cancel(App& app, Message&) {
  app.composer.queue_drag_item.reset();
  app.composer.queue_drag = 2;
  return {};
}

Task queue_restore_accept(App& app, Message&) {
  if (!app.composer.queue_restore_offer) return {};
  switch (restore_load_state(app)) {
    case RestoreLoadState::NotStarted:
      if (auto task = start_restore_load(app); !task.empty()) return task;
      break;  // no database file to read from in the background
    case RestoreLoadState::Loading:
      return {};
    case RestoreLoadState::Ready:
      break;
  }
  QueueRestoreOffer offer = std::move(*app.composer.queue_restore_offer);
  app.composer.queue_restore_offer.reset();
  requeue_leftover_prompts(app, std::move(offer));
  load_prompt_queue(app);
  auto tasks = std::move(app.reply_tasks);
  app.reply_tasks.clear();
  return Task::batch(std::move(tasks));
}

Task queue_restore_decline(App& app, Message&) {
  if (restore_load_state(app) == RestoreLoadState::Loading) return {};  // accepted already
  discard_leftover_prompts(app);
  auto tasks = std::move(app.reply_tasks);
  app.reply_tasks.clear();
  return Task::batch(std::move(tasks));
}

// ---- screenshots ----

Task screenshot_area(App& app, Message&) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  return app.update(msg::ScreenshotStart(false));
}

Task screenshot_start(App& app, Message& m) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  if (app.composer.screenshot_busy) {
    app.session_model.status_line = say(app, K::ScreenshotAlreadyInProgress);
    return {};
  }
  const bool every = payload<kind::ScreenshotStart>(m);
  app.composer.screenshot_busy = true;
  app.session_model.status_line = say(app, every ? K::CapturingEveryDisplay : K::ChooseAreaWindowOr);
  return capture_screen(every, app.ui_language);
}

Task screenshot_result(App& app, Message& m) {
  app.composer.screenshot_busy = false;
  const auto& result = payload<kind::ScreenshotResult>(m);
  if (result.ok()) return attach_screenshot(app, result.value());
  if (result.error() == "screenshot cancelled") {
    app.session_model.status_line = say(app, K::ScreenshotCancelled);
  } else {
    app.session_model.status_line = say(app, K::ScreenshotFailedError, {{"error", result.error()}});
  }
  return {};
}

// ---- clipboard, drops and the window handle ----

Task clipboard_image_paste(App& app, Message& m) {
  if (!payload<kind::ClipboardImagePaste>(m)) return {};
  return paste_from_clipboard_task(app.ui_language);
}

Task clipboard_image_read(App& app, Message& m) {
  const auto& read = payload<kind::ClipboardImageRead>(m);
  if (!read) return {};
  if (!read->files.empty()) {
    // Copied files are read on the blocking pool; the paste comes back here with the reads.
    const std::vector<Path> paths(read->files.begin(), read->files.end());
    auto reads = take_staging_reads(app, paths);
    if (!reads) return read_for_staging_task(app, paths, false, msg::ClipboardImageRead(*read));
    bool added = false;
    for (std::size_t i = 0; i < paths.size(); ++i) added = attach_path_read(app, paths[i], (*reads)[i]) || added;
    return after_attach(app, added);
  }
  const std::size_t before = app.composer.composer_images.size();
  attach_pasted_image(app, *read);
  return after_attach(app, app.composer.composer_images.size() > before);
}

namespace {
Task request_window_handle(App& app) {
  if (app.window.window_handle || app.window.window_handle_requested) return {};
  app.window.window_handle_requested = true;
  return toolkit::Task::native_handle([](toolkit::NativeHandle h) -> toolkit::Msg {
    WindowHandle handle;
    handle.kind_tag = h.kind.empty() ? 0u : 1u;
    handle.handle = static_cast<std::uint64_t>(h.id);
    handle.scale_factor = h.scale;
    return msg::WindowOpened(handle);
  });
}
float sane_scale(float s) { return std::isfinite(s) && s > 0.0f ? s : 1.0f; }
}  // namespace

Task file_dropped(App& app, Message& m) {
  const Path path = payload<kind::FileDropped>(m);
  app.composer.drag_active = false;
  app.composer.file_drag_markdown = false;
  app.composer.pointer_over_drop = false;
  if (app.apps.apps_page == 5) return {};  // the guest screen takes its own drops
  // The file is read on the blocking pool; the drop comes back here with the read.
  if (auto reads = take_staging_reads(app, {path})) {
    const StagingRead& read = reads->front();
    return handle_file_drop(app, path, read.over_composer, read);
  }
  const bool over = pointer_over_composer(app);
  static const auto log = base::logger("VEKNative::app");
  log->info("file dropped on the window: {} ({}, at {:.0f},{:.0f}, scale {})", path.string(),
            over ? "composer" : "window", app.cursor_position.x, app.cursor_position.y, app.prefs.scale_factor);
  std::vector<Task> tasks;
  tasks.push_back(read_for_staging_task(app, {path}, over, msg::FileDropped(path)));
  tasks.push_back(request_window_handle(app));
  return Task::batch(std::move(tasks));
}

Task file_hovered(App& app, Message& m) {
  const Path& path = payload<kind::FileHovered>(m);
  static const auto log = base::logger("VEKNative::app");
  log->info("file drag entered the window: {}", path.string());
  app.composer.drag_active = true;
  std::error_code ec;
  const bool markdown = !std::filesystem::is_directory(path, ec) && is_markdown_path(path);
  app.composer.file_drag_markdown = markdown;
  app.composer.pointer_over_drop = pointer_over_composer(app);
  return request_window_handle(app);
}

Task file_hover_left(App& app, Message&) {
  app.composer.drag_active = false;
  app.composer.file_drag_markdown = false;
  app.composer.pointer_over_drop = false;
  return {};
}

Task window_opened(App& app, Message& m) {
  const auto& h = payload<kind::WindowOpened>(m);
  app.window.window_handle_requested = false;
  app.window.window_handle = toolkit::NativeHandle{h.kind_tag ? "native" : "", static_cast<std::uintptr_t>(h.handle), h.scale_factor};
  return app.update(msg::WindowRescaled(h.scale_factor));
}

Task window_rescaled(App& app, Message& m) {
  app.prefs.scale_factor = sane_scale(payload<kind::WindowRescaled>(m));
  if (app.composer.drag_active) app.composer.pointer_over_drop = pointer_over_composer(app);
  return {};
}

// ---- picking attachments ----

Task attach_file_pick(App& app, Message&) { return pick_files(app, toolkit::Task::DialogKind::OpenFile, false); }
Task attach_files_pick(App& app, Message&) { return pick_files(app, toolkit::Task::DialogKind::OpenFiles, true); }

// Picked files are read on the blocking pool; the pick comes back here with the reads.
Task attach_picked(App& app, Message& m) {
  const auto& path = payload<kind::AttachPicked>(m);
  if (!path) return {};
  auto reads = take_staging_reads(app, {*path});
  if (!reads) return read_for_staging_task(app, {*path}, false, msg::AttachPicked(*path));
  return after_attach(app, attach_path_read(app, *path, reads->front()));
}

Task attach_picked_many(App& app, Message& m) {
  const auto& paths = payload<kind::AttachPickedMany>(m);
  if (paths.empty()) return {};
  auto reads = take_staging_reads(app, paths);
  if (!reads) return read_for_staging_task(app, paths, false, msg::AttachPickedMany(paths));
  bool added = false;
  for (std::size_t i = 0; i < paths.size(); ++i) added = attach_path_read(app, paths[i], (*reads)[i]) || added;
  return after_attach(app, added);
}

// The reader's file is read on the blocking pool; the attach comes back here with the read and
// stages the file that was asked for, even when the reader has closed meanwhile.
Task attach_previewed_file(App& app, Message&) {
  const auto path = app.files.previewed_file_reading ? app.files.previewed_file_reading : app.files.reader_pending_document;
  if (!path) return {};
  if (auto reads = take_staging_reads(app, {*path})) {
    app.files.previewed_file_reading.reset();
    return after_attach(app, attach_file_read(app, *path, reads->front()));
  }
  app.files.previewed_file_reading.reset();
  if (app.composer.composer_files.size() >= kMaxPromptFiles) return after_attach(app, attach_file_read(app, *path, StagingRead{}));
  app.files.previewed_file_reading = path;
  return read_for_staging_task(app, {*path}, false, msg::AttachPreviewedFile());
}

// ---- the composer's attachment row ----

Task composer_file_view(App& app, Message& m) {
  const auto index = payload<kind::ComposerFileView>(m);
  if (index >= app.composer.composer_files.size()) return {};
  const auto& file = app.composer.composer_files[index];
  if (!image_mime_for_path(file.name)) return {};
  app.pictures.viewer_composer_image = file.name;
  app.pictures.viewer_linked.reset();
  app.pictures.picture_viewer_open = true;
  return {};
}

Task composer_file_remove(App& app, Message& m) {
  const auto index = payload<kind::ComposerFileRemove>(m);
  if (index < app.composer.composer_files.size()) app.composer.composer_files.erase(app.composer.composer_files.begin() + static_cast<std::ptrdiff_t>(index));
  if (app.pictures.viewer_composer_image) app.close_picture_viewer();
  return {};
}

Task composer_image_remove(App& app, Message& m) {
  const auto index = payload<kind::ComposerImageRemove>(m);
  if (index < app.composer.composer_images.size())
    app.composer.composer_images.erase(app.composer.composer_images.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

}  // namespace handlers
}  // namespace veknative::app
