#include "probe/content.hpp"

#include "vek/wire/content.hpp"

namespace veknative::probe {

namespace {

bool has_type(const nlohmann::json& part, std::string_view type) {
  if (!part.is_object()) return false;
  auto it = part.find("type");
  return it != part.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

}  // namespace

std::optional<CaptionAttachment> read_caption_attachment(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto caption = item.find("caption");
  if (caption == item.end() || !caption->is_string()) return std::nullopt;
  auto attachment = item.find("attachment");
  if (attachment == item.end()) return std::nullopt;
  CaptionAttachment out{"?", caption->get<std::string>()};
  if (attachment->is_object()) {
    auto id = attachment->find("attachmentId");
    if (id != attachment->end() && id->is_string()) out.attachment_id = id->get<std::string>();
  }
  return out;
}

std::vector<CaptionAttachment> attachment_captions(const std::vector<nlohmann::json>& parts) {
  std::vector<CaptionAttachment> out;
  for (const auto& part : parts)
    if (auto c = read_caption_attachment(part)) out.push_back(std::move(*c));
  return out;
}

std::vector<std::string> file_attachment_ids(const std::vector<nlohmann::json>& parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) {
    if (!has_type(part, "file")) continue;
    auto att = part.find("attachment");
    if (att == part.end() || !att->is_object()) continue;
    auto id = att->find("attachmentId");
    if (id != att->end() && id->is_string()) out.push_back(id->get<std::string>());
  }
  return out;
}

std::vector<protocol::AttachmentRef> image_attachment_refs(const std::vector<nlohmann::json>& parts) {
  std::vector<protocol::AttachmentRef> out;
  for (const auto& part : parts) {
    if (!has_type(part, "image")) continue;
    auto image = vek::wire::attachment_content_part(part);
    if (!image) continue;
    protocol::AttachmentRef ref;
    ref.attachment_id = std::move(image->attachment_id);
    ref.media_type = std::move(image->media_type);
    ref.bytes = image->bytes;
    ref.width = image->width;
    ref.height = image->height;
    ref.name = std::move(image->name);
    ref.caption = std::move(image->caption);
    out.push_back(std::move(ref));
  }
  return out;
}

std::optional<std::vector<nlohmann::json>> event_content(const nlohmann::json& data) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find("content");
  if (it == data.end() || !it->is_array()) return std::nullopt;
  return std::vector<nlohmann::json>(it->begin(), it->end());
}

}  // namespace veknative::probe
