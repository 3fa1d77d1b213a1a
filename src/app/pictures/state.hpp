// The pictures of the open session: the attachments and linked pictures that arrived or were asked
// for, and the picture viewer: the feature's record.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/items_mark.hpp"
#include "app/core/notice.hpp"
#include "app/kit/input.hpp"
#include "app/kit/view_cache.hpp"

namespace veknative::app {

// The pictures a session's items name: attachments of prompts and replies, and the links of the
// replies' parsed markdown; each list is kept for the items its mark was taken of (the links are
// read at their own pace, so they carry a mark of their own).
struct NamedMedia {
  std::string session;
  std::optional<ItemsMark> attachments_at, linked_at;
  std::vector<std::size_t> attachment_items;  // items with attachments
  std::vector<std::string> linked;            // picture references of the replies, in order
  std::vector<std::size_t> linked_items;      // the item of each reference
};

struct PicturesSlice {
  // The pictures the views decoded, kept while their bytes are.
  ViewCache view_cache;
  // Media of the selected session: attachments and linked pictures that arrived, and what was
  // asked for (once per session; emptied when the selection changes).
  std::map<std::string, Picture> loaded_attachments;  // by attachment id
  std::set<std::string> requested_attachments;
  std::map<std::string, Picture> loaded_images;  // by local path
  std::set<std::string> requested_images;
  std::map<std::string, std::chrono::steady_clock::time_point> image_requested_at;
  std::optional<std::chrono::steady_clock::time_point> media_scan_at;
  // Which items name media, so that a step does not walk the whole transcript again: the open
  // session's first, then those of the few sessions open before it (the one left last first), so
  // that a session chosen again is not walked again either.
  std::vector<NamedMedia> named_media;
  static constexpr std::size_t named_media_sessions = 4;
  bool picture_viewer_open = false;
  std::optional<std::string> viewer_composer_image;
  std::optional<std::pair<std::string, std::string>> viewer_linked;
  bool viewer_loading = false;
  std::optional<NoticeText> picture_action_status;  // worded when drawn
};

}  // namespace veknative::app
