// The open session's picture list and the operations that show one of its pictures.
#include "app/pictures/pictures.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/slices.hpp"

namespace veknative::app {

namespace {

using namespace std::chrono_literals;
using vek::wire::ImagePart;
using vek::wire::TranscriptEntry;

const model::SessionTranscript* selected_transcript(const App& app) {
  const auto& m = app.session_model;
  if (!m.selected_session_id || !m.open_session || m.open_session->session_id != *m.selected_session_id)
    return nullptr;
  return &*m.open_session;
}

const std::vector<ImagePart>* item_images(const TranscriptEntry& entry) {
  if (const auto* u = std::get_if<TranscriptEntry::User>(&entry.value)) return &u->images;
  if (const auto* a = std::get_if<TranscriptEntry::Assistant>(&entry.value)) return &a->images;
  return nullptr;
}

// The attachment with that id among the prompts and replies of the session.
const ImagePart* find_attachment(const model::SessionTranscript& t, const std::string& id) {
  for (const auto& entry : t.items) {
    if (const auto* images = item_images(entry)) {
      for (const auto& image : *images)
        if (image.attachment_id == id) return &image;
    }
  }
  return nullptr;
}

std::int64_t whole_number(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// What opening any picture does first: the other readers close and the last result goes.
void leave_other_readers(App& app) {
  app.pictures.viewer_composer_image.reset();
  app.pictures.picture_action_status.reset();
  app.files.code_view.reset();
  app.files.code_reader.reset();
  app.files.markdown_reader.reset();
}

}  // namespace

std::string attachment_caption(const std::string& media_type, double width, double height) {
  return fmt::format("{} · {}×{}", media_type, whole_number(width), whole_number(height));
}

Picture picture_from_bytes(std::string name, const std::string& bytes) {
  return Picture{std::move(name), std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())};
}

std::vector<PictureRecord> session_pictures(const App& app) {
  std::vector<PictureRecord> out;
  const auto* t = selected_transcript(app);
  if (!t) return out;
  std::optional<std::string> base = t->cwd;
  if (base && base->empty()) base.reset();
  std::set<std::string> seen_ids, seen_paths;
  for (const auto& entry : t->items) {
    const auto* images = item_images(entry);
    if (!images) continue;
    for (const auto& image : *images) {
      if (!seen_ids.insert(image.attachment_id).second) continue;
      PictureRecord r;
      r.label = image.name ? *image.name : image.attachment_id;
      r.attachment_id = image.attachment_id;
      if (auto it = app.pictures.loaded_attachments.find(image.attachment_id); it != app.pictures.loaded_attachments.end())
        r.cached = it->second;
      out.push_back(std::move(r));
    }
    const auto* reply = std::get_if<TranscriptEntry::Assistant>(&entry.value);
    if (!reply) continue;
    auto cached = app.transcript.markdown_cache.find(reply->seq);
    if (cached == app.transcript.markdown_cache.end() || !cached->second.document) continue;
    std::vector<std::string> references;
    collect_markdown_images(*cached->second.document, references);
    for (const auto& reference : references) {
      auto path = resolve_markdown_image(reference, base);
      if (!path || !seen_paths.insert(*path).second) continue;
      PictureRecord r;
      r.label = path->substr(path->find_last_of('/') + 1);  // the file's name
      r.path = *path;
      if (auto it = app.pictures.loaded_images.find(*path); it != app.pictures.loaded_images.end()) r.cached = it->second;
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::optional<std::size_t> current_picture_index(const App& app) {
  if (app.pictures.viewer_composer_image) return std::nullopt;
  const auto pictures = session_pictures(app);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (app.pictures.viewer_linked) {
      if (pictures[i].path == app.pictures.viewer_linked->first) return i;
    } else if (app.files.pane.image_key && pictures[i].attachment_id == *app.files.pane.image_key) {
      return i;
    }
  }
  return std::nullopt;
}

bool image_still_pending(const App& app, const std::string& path) {
  auto it = app.pictures.image_requested_at.find(path);
  if (it == app.pictures.image_requested_at.end()) return true;
  return app.services.clock->now() - it->second < 10s;
}

void App::show_linked_picture(const std::string& path, const std::string& label) {
  leave_other_readers(*this);
  pictures.viewer_linked = std::make_pair(path, label);
  pictures.picture_viewer_open = true;
  if (pictures.loaded_images.count(path)) {
    pictures.viewer_loading = false;
    return;
  }
  pictures.viewer_loading = true;
  pictures.requested_images.insert(path);
  pictures.image_requested_at[path] = services.clock->now();
  send(protocol::cmd::FetchFile{path});
}

Task App::show_attachment_picture(const std::string& attachment_id) {
  const auto* t = selected_transcript(*this);
  if (!t) return Task::none();
  const ImagePart* image = find_attachment(*t, attachment_id);
  if (!image) return Task::none();
  const ImagePart found = *image;
  leave_other_readers(*this);
  pictures.picture_viewer_open = true;
  pictures.viewer_linked.reset();

  // The attachment is shown through the file tree preview.
  const std::string label = found.name ? *found.name : found.attachment_id;
  files.pane.image_key = found.attachment_id;
  files.pane.open = 1;
  files.pane.shown = label;
  files.pane.text = attachment_caption(found.media_type, found.width, found.height);
  if (auto it = pictures.loaded_attachments.find(found.attachment_id); it != pictures.loaded_attachments.end()) {
    files.pane.image = Picture{label, it->second.bytes};
    pictures.viewer_loading = false;
    return Task::none();
  }
  pictures.viewer_loading = true;
  protocol::AttachmentRef ref;
  ref.attachment_id = found.attachment_id;
  ref.media_type = found.media_type;
  ref.bytes = found.bytes;
  ref.width = found.width;
  ref.height = found.height;
  ref.name = found.name;
  ref.caption = found.caption;
  pictures.requested_attachments.insert(found.attachment_id);
  send(protocol::cmd::LoadAttachment{t->session_id, std::move(ref)});
  return Task::none();
}

Task App::show_picture(const PictureRecord& record) {
  if (record.attachment_id) return show_attachment_picture(*record.attachment_id);
  if (record.path) show_linked_picture(*record.path, record.label);
  return Task::none();
}

}  // namespace veknative::app
