// Requests that follow what the window shows: the attachments and linked pictures of the selected
// session, the files pane, and the start-up options that open the files pane or the models page.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/files/state.hpp"
#include "app/pictures/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/models/update.hpp"
#include "app/transcript/kept.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

using namespace std::chrono_literals;

protocol::AttachmentRef attachment_ref(const vek::wire::ImagePart& image) {
  protocol::AttachmentRef ref;
  ref.attachment_id = image.attachment_id;
  ref.media_type = image.media_type;
  ref.bytes = image.bytes;
  ref.width = image.width;
  ref.height = image.height;
  ref.name = image.name;
  ref.caption = image.caption;
  return ref;
}

const std::vector<vek::wire::ImagePart>* item_images(const vek::wire::TranscriptEntry& entry) {
  if (const auto* u = std::get_if<vek::wire::TranscriptEntry::User>(&entry.value)) return &u->images;
  if (const auto* a = std::get_if<vek::wire::TranscriptEntry::Assistant>(&entry.value)) return &a->images;
  return nullptr;
}

std::string trimmed(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::string last_component(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  auto slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return name.empty() ? path : name;
}

}  // namespace

void App::request_missing_media() {
  const auto& selected = session_model.selected_session_id;
  if (!selected) return;
  const auto& open = session_model.open_session;
  if (!open || open->session_id != *selected) return;

  // Which items bring attachments: kept until the items change, so a tick does not walk the
  // whole transcript.
  TranscriptKept& kept = kept_figures(transcript);
  const auto at = items_mark(&*open);
  if (!at || kept.media_at != at) {
    kept.media.attachment_items.clear();
    for (std::size_t i = 0; i < open->items.size(); ++i)
      if (const auto* images = item_images(open->items[i]); images && !images->empty()) kept.media.attachment_items.push_back(i);
    kept.media_at = at;
  }

  // Attachments: each one is asked for once while the session stays selected.
  std::vector<protocol::AttachmentRef> wanted;
  for (std::size_t i : kept.media.attachment_items) {
    for (const auto& image : *item_images(open->items[i])) {
      if (pictures.loaded_attachments.count(image.attachment_id) || pictures.requested_attachments.count(image.attachment_id)) continue;
      if (std::any_of(wanted.begin(), wanted.end(),
                      [&](const protocol::AttachmentRef& w) { return w.attachment_id == image.attachment_id; }))
        continue;
      wanted.push_back(attachment_ref(image));
    }
  }
  for (auto& ref : wanted) {
    pictures.requested_attachments.insert(ref.attachment_id);
    send(protocol::cmd::LoadAttachment{*selected, std::move(ref)});
  }

  // Pictures that replies link, at most every 400 ms.
  const auto now = services.clock->now();
  if (pictures.media_scan_at && now - *pictures.media_scan_at < 400ms) return;
  pictures.media_scan_at = now;
  std::optional<std::string> base = open->cwd;
  if (base && base->empty()) base.reset();
  // The replies' links: read again when the items changed; while they only grew at their end,
  // only the new items are read (the replies before them were parsed from texts that stay).
  if (!at || kept.linked_at != at) {
    std::size_t from = 0;
    if (at && kept.linked_at && items_extend(*kept.linked_at, *open)) {
      from = kept.linked_at->items;
    } else {
      kept.media.linked.clear();
    }
    kept.linked_at = at;
    for (std::size_t i = from; i < open->items.size(); ++i) {
      const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&open->items[i].value);
      if (!reply) continue;
      auto cached = transcript.markdown_cache.find(reply->seq);
      if (cached == transcript.markdown_cache.end() || !cached->second.document) {
        if (!kept.linked_at) continue;  // no mark: every read is whole
        // Not parsed yet: the links are read up to here, and from here on once it is.
        kept.linked_at->items = i;
        kept.linked_at->last_item = i == 0 ? 0 : open->items[i - 1].seq();
        break;
      }
      collect_markdown_images(*cached->second.document, kept.media.linked);
    }
  }
  std::vector<std::string> paths;
  for (const auto& reference : kept.media.linked) {
    auto path = resolve_markdown_image(reference, base);
    if (!path || pictures.loaded_images.count(*path) || pictures.requested_images.count(*path)) continue;
    if (std::find(paths.begin(), paths.end(), *path) == paths.end()) paths.push_back(std::move(*path));
  }
  for (auto& path : paths) {
    pictures.requested_images.insert(path);
    pictures.image_requested_at[path] = now;
    send(protocol::cmd::FetchFile{std::move(path)});
  }
}

void App::open_files_at_start_once() {
  if (!open_files_at_start || files.files_opened || !session_model.selected_session_id) return;
  files.files_opened = true;
  open_files_pane(*session_model.selected_session_id);
}

Task App::open_new_model_at_start_once() {
  if (!new_model_at_start || models.new_model_opened || session_model.connection != 1) return Task::none();
  models.new_model_opened = true;
  open_new_model_form();
  return begin_catalog_download();
}

void App::open_new_model_form() {
  models::ModelFormState form = models::new_models_form();
  if (const auto& directory = session_model.provider_directory) {
    models::rebuild_provider_rows(form, *directory);
    models::set_custom_provider_location(form, &*directory);
  }
  session_model.model_form = std::move(form);
  this->models.model_delete_pending.reset();
  overlay = overlay::Dialog{2};
  settings.settings_section = 3;
  send(protocol::cmd::ListProviders{});
  send(protocol::cmd::LoadSettings{});
}

Task App::begin_catalog_download() {
  // The public catalogue is loaded once for the run; a form opened later gets the kept copy.
  return models_feature::catalog_for_form(models, session_model.model_form, services);
}

void App::open_files_pane(const std::string& session_id) {
  const auto& m = session_model;
  std::optional<std::string> root;
  for (const auto& s : m.sessions) {
    if (s.session_id == session_id && s.cwd) root = s.cwd;
  }
  if (!root && m.selected_session_id == session_id && m.open_session && m.open_session->session_id == session_id)
    root = m.open_session->cwd;
  if (root && trimmed(*root).empty()) root.reset();
  if (!root) {
    session_model.status_line = is_chinese(ui_language) ? "该会话没有工作目录" : "this session has no working directory";
    return;
  }
  std::optional<std::string> workspace_id;
  std::string title;
  for (const auto& w : m.workspaces) {
    if (std::find(w.session_ids.begin(), w.session_ids.end(), session_id) != w.session_ids.end()) {
      workspace_id = w.workspace_id;
      title = trimmed(w.title);
      break;
    }
  }
  if (title.empty()) title = last_component(*root);

  // The other popups close.
  close_overlay<overlay::SessionMenu, overlay::ModelPicker>(overlay);
  close_branch_panel();
  transcript.view_scroll_hint = 0;
  transcript.transcript_offset = 0.0f;
  close_overlay<FileMenu>(overlay);
  window.notice_text.reset();

  files.tree.scope = session_id;
  files.tree.scroll_offset = files.tree.scroll_viewport = 0.0f;  // its rows area snaps to the top
  files.tree.title = std::move(title);
  files.tree.root = *root;
  files.tree.workspace_id = std::move(workspace_id);
  files.tree.expanded = {*root};
  files.tree.listings.clear();
  files.tree.error.reset();
  files.tree.name_prompt.reset();
  files.tree.pending_trash.reset();
  files.tree.undo_name.reset();
  files.tree.last_trash.reset();
  files.tree.notice.reset();
  files.tree.selected.reset();
  files.tree.open = true;
  files.tree.session_id = session_id;
  files.tree.last_request = *root;
  session_model.status_line = fmt::format("exploring {}", *root);
  send(protocol::cmd::ListExplorerDirectory{session_id, *root});
  send(protocol::cmd::WatchDirectory{session_id, *root});
  if (!settings.capabilities_requested && session_model.connection == 1) {
    settings.capabilities_requested = true;
    send(protocol::cmd::LoadDesktopCapabilities{});
  }
}

void App::close_files_pane() {
  // The tree goes with everything it held; the file clipboard lives until a paste takes it.
  auto clipboard = std::move(files.tree.clipboard);
  files.tree = ProjectTree{};
  files.tree.clipboard = std::move(clipboard);
  send(protocol::cmd::UnwatchDirectory{});
}

}  // namespace veknative::app
