// The open session's picture list, the viewer's openings of one of its pictures, and the requests
// for the media the selected session names.
#include "app/pictures/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "app/core/context.hpp"
#include "app/core/services.hpp"
#include "app/pictures/state.hpp"
#include "model/session_model.hpp"

namespace veknative::app {

namespace {

using namespace std::chrono_literals;
using vek::wire::ImagePart;
using vek::wire::TranscriptEntry;

const model::SessionTranscript* selected_transcript(const model::SessionModel& m) {
  if (!m.selected_session_id || !m.open_session || m.open_session->session_id != *m.selected_session_id) return nullptr;
  return &*m.open_session;
}

const std::vector<ImagePart>* item_images(const TranscriptEntry& entry) {
  if (const auto* u = std::get_if<TranscriptEntry::User>(&entry.value)) return &u->images.get();
  if (const auto* a = std::get_if<TranscriptEntry::Assistant>(&entry.value)) return &a->images();
  return nullptr;
}

protocol::AttachmentRef attachment_ref(const ImagePart& image) {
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

// What opening any picture does first: the composer image and the last result go.
void leave_other_pictures(PicturesSlice& pictures) {
  pictures.viewer_composer_image.reset();
  pictures.picture_action_status.reset();
}

}  // namespace

std::string attachment_caption(const std::string& media_type, double width, double height) {
  return fmt::format("{} · {}×{}", media_type, whole_number(width), whole_number(height));
}

void keep_arrived_picture(PicturesSlice& pictures, ArrivedPicture arrived) {
  if (arrived.attachment) {
    pictures.loaded_attachments[arrived.key] = std::move(arrived.picture);
    if (arrived.pane_shows && !pictures.viewer_linked) pictures.viewer_loading = false;
    return;
  }
  if (pictures.viewer_linked && pictures.viewer_linked->first == arrived.key) pictures.viewer_loading = false;
  pictures.loaded_images[arrived.key] = std::move(arrived.picture);
}

std::vector<PictureRecord> session_pictures(const model::SessionModel& model, const PicturesSlice& pictures,
                                            const ParsedReplies& replies) {
  std::vector<PictureRecord> out;
  const auto* t = selected_transcript(model);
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
      if (auto it = pictures.loaded_attachments.find(image.attachment_id); it != pictures.loaded_attachments.end())
        r.cached = it->second;
      out.push_back(std::move(r));
    }
    const auto* reply = std::get_if<TranscriptEntry::Assistant>(&entry.value);
    if (!reply) continue;
    auto cached = replies.find(reply->seq);
    if (cached == replies.end()) continue;
    for (const auto& reference : cached->second.images) {
      auto path = resolve_markdown_image(reference, base);
      if (!path || !seen_paths.insert(*path).second) continue;
      PictureRecord r;
      r.label = path->substr(path->find_last_of('/') + 1);  // the file's name
      r.path = *path;
      if (auto it = pictures.loaded_images.find(*path); it != pictures.loaded_images.end()) r.cached = it->second;
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::optional<std::size_t> current_picture_index(const model::SessionModel& model, const PicturesSlice& pictures,
                                                 const ParsedReplies& replies,
                                                 const std::optional<std::string>& pane_image_key) {
  if (pictures.viewer_composer_image) return std::nullopt;
  const auto listed = session_pictures(model, pictures, replies);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (pictures.viewer_linked) {
      if (listed[i].path == pictures.viewer_linked->first) return i;
    } else if (pane_image_key && listed[i].attachment_id == *pane_image_key) {
      return i;
    }
  }
  return std::nullopt;
}

void close_picture_viewer(PicturesSlice& pictures) {
  pictures.picture_viewer_open = false;
  pictures.viewer_composer_image.reset();
  pictures.viewer_linked.reset();
  pictures.viewer_loading = false;
  pictures.picture_action_status.reset();
}

std::optional<Picture> viewer_picture(const PicturesSlice& pictures, const std::shared_ptr<const std::string>& staged,
                                      const std::optional<Picture>& pane_image,
                                      const std::optional<std::string>& pane_image_key) {
  if (!pictures.picture_viewer_open) return std::nullopt;
  if (pictures.viewer_linked) {
    auto it = pictures.loaded_images.find(pictures.viewer_linked->first);
    if (it == pictures.loaded_images.end()) return std::nullopt;
    return Picture{pictures.viewer_linked->second, it->second.bytes};
  }
  if (pictures.viewer_composer_image) {
    if (!staged) return std::nullopt;
    return Picture{*pictures.viewer_composer_image,
                   std::make_shared<const std::vector<std::uint8_t>>(staged->begin(), staged->end())};
  }
  if (!pane_image) return std::nullopt;
  if (pane_image_key) {
    if (auto it = pictures.loaded_attachments.find(*pane_image_key); it != pictures.loaded_attachments.end())
      return Picture{pane_image->name, it->second.bytes};
  }
  return pane_image;
}

bool image_still_pending(const PicturesSlice& pictures, const std::string& path,
                         std::chrono::steady_clock::time_point now) {
  auto it = pictures.image_requested_at.find(path);
  if (it == pictures.image_requested_at.end()) return true;
  return now - it->second < 10s;
}

void open_linked_picture(PicturesSlice& pictures, const std::string& path, const std::string& label,
                         std::chrono::steady_clock::time_point now, EffectSink& effects) {
  leave_other_pictures(pictures);
  pictures.viewer_linked = std::make_pair(path, label);
  pictures.picture_viewer_open = true;
  if (pictures.loaded_images.count(path)) {
    pictures.viewer_loading = false;
    return;
  }
  pictures.viewer_loading = true;
  pictures.requested_images.insert(path);
  pictures.image_requested_at[path] = now;
  effects.host(protocol::cmd::FetchFile{path});
}

std::optional<AttachmentShown> open_attachment_picture(PicturesSlice& pictures, const model::SessionModel& model,
                                                       const std::string& attachment_id, EffectSink& effects) {
  const auto* t = selected_transcript(model);
  if (!t) return std::nullopt;
  const ImagePart* image = find_attachment(*t, attachment_id);
  if (!image) return std::nullopt;
  const ImagePart found = *image;
  leave_other_pictures(pictures);
  pictures.picture_viewer_open = true;
  pictures.viewer_linked.reset();

  // The attachment is shown through the file tree preview.
  AttachmentShown shown{found.attachment_id, found.name ? *found.name : found.attachment_id,
                        attachment_caption(found.media_type, found.width, found.height), std::nullopt};
  if (auto it = pictures.loaded_attachments.find(found.attachment_id); it != pictures.loaded_attachments.end()) {
    shown.picture = Picture{shown.label, it->second.bytes};
    pictures.viewer_loading = false;
    return shown;
  }
  pictures.viewer_loading = true;
  pictures.requested_attachments.insert(found.attachment_id);
  effects.host(protocol::cmd::LoadAttachment{t->session_id, attachment_ref(found)});
  return shown;
}

namespace {

// What is kept of the media the session's items name, the session put first among those kept.
NamedMedia& named_media_of(PicturesSlice& pictures, const std::string& session) {
  auto& kept = pictures.named_media;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const NamedMedia& m) { return m.session == session; });
  if (it == kept.end()) {
    kept.insert(kept.begin(), NamedMedia{})->session = session;
    if (kept.size() > PicturesSlice::named_media_sessions) kept.pop_back();
  } else if (it != kept.begin()) {
    std::rotate(kept.begin(), it, it + 1);
  }
  return kept.front();
}

}  // namespace

void request_missing_media(PicturesSlice& pictures, const model::SessionModel& model, const ParsedReplies& replies,
                           const Clock& clock, ItemsInReach within, EffectSink& effects) {
  const auto& selected = model.selected_session_id;
  if (!selected) return;
  const auto& open = model.open_session;
  if (!open || open->session_id != *selected) return;

  // Which items bring attachments: kept until the items change, so a tick does not walk the
  // whole transcript; of items that only grew, those from the first that may differ are read.
  NamedMedia& kept = named_media_of(pictures, open->session_id);
  const auto at = items_mark(&*open);
  if (!at || kept.attachments_at != at) {
    std::size_t from = 0;
    if (at && kept.attachments_at && items_extend(*kept.attachments_at, *open)) {
      from = first_changed_item(*kept.attachments_at, *open);
      std::erase_if(kept.attachment_items, [from](std::size_t i) { return i >= from; });
    } else {
      kept.attachment_items.clear();
    }
    for (std::size_t i = from; i < open->items.size(); ++i)
      if (const auto* images = item_images(open->items[i]); images && !images->empty())
        kept.attachment_items.push_back(i);
    kept.attachments_at = at;
  }

  // Attachments of the items within reach: each one is asked for once while the session stays
  // selected.
  std::vector<protocol::AttachmentRef> wanted;
  const auto& items_with = kept.attachment_items;  // ascending
  for (auto it = std::lower_bound(items_with.begin(), items_with.end(), within.first);
       it != items_with.end() && *it < within.last; ++it) {
    const std::size_t i = *it;
    for (const auto& image : *item_images(open->items[i])) {
      if (pictures.loaded_attachments.count(image.attachment_id) ||
          pictures.requested_attachments.count(image.attachment_id))
        continue;
      if (std::any_of(wanted.begin(), wanted.end(),
                      [&](const protocol::AttachmentRef& w) { return w.attachment_id == image.attachment_id; }))
        continue;
      wanted.push_back(attachment_ref(image));
    }
  }
  for (auto& ref : wanted) {
    pictures.requested_attachments.insert(ref.attachment_id);
    effects.host(protocol::cmd::LoadAttachment{*selected, std::move(ref)});
  }

  // Pictures that replies link, at most every 400 ms.
  const auto now = clock.now();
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
      kept.linked.clear();
      kept.linked_items.clear();
    }
    kept.linked_at = at;
    for (std::size_t i = from; i < open->items.size(); ++i) {
      const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&open->items[i].value);
      if (!reply) continue;
      auto cached = replies.find(reply->seq);
      if (cached == replies.end()) {
        if (!kept.linked_at) continue;  // no mark: every read is whole
        // Not parsed yet: the links are read up to here, and from here on once it is.
        kept.linked_at->items = i;
        kept.linked_at->last_item = i == 0 ? 0 : open->items[i - 1].seq();
        break;
      }
      kept.linked.insert(kept.linked.end(), cached->second.images.begin(), cached->second.images.end());
      kept.linked_items.resize(kept.linked.size(), i);
    }
  }
  std::vector<std::string> paths;
  const auto& linked_from = kept.linked_items;  // ascending
  for (std::size_t k = static_cast<std::size_t>(std::lower_bound(linked_from.begin(), linked_from.end(), within.first) -
                                                linked_from.begin());
       k < kept.linked.size() && linked_from[k] < within.last; ++k) {
    auto path = resolve_markdown_image(kept.linked[k], base);
    if (!path || pictures.loaded_images.count(*path) || pictures.requested_images.count(*path)) continue;
    if (std::find(paths.begin(), paths.end(), *path) == paths.end()) paths.push_back(std::move(*path));
  }
  for (auto& path : paths) {
    pictures.requested_images.insert(path);
    pictures.image_requested_at[path] = now;
    effects.host(protocol::cmd::FetchFile{std::move(path)});
  }
}

}  // namespace veknative::app
