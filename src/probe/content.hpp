// Readers of the content parts of a session event, as the probe reports them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/host_command.hpp"

namespace veknative::probe {

// One captioned attachment of a content item.
struct CaptionAttachment {
  std::string attachment_id;  // "attachment"."attachmentId" when that is a text, else "?"
  std::string caption;        // the item's "caption", verbatim
  friend bool operator==(const CaptionAttachment&, const CaptionAttachment&) = default;
};

// The item's attachment id and caption: nothing unless the item is an object with a text
// "caption" and an "attachment" member (of any value, null included).
std::optional<CaptionAttachment> read_caption_attachment(const nlohmann::json& item);

// Every captioned attachment of the parts, in order.
std::vector<CaptionAttachment> attachment_captions(const std::vector<nlohmann::json>& parts);

// The "attachmentId" texts of the "attachment" objects of the parts whose "type" is "file".
std::vector<std::string> file_attachment_ids(const std::vector<nlohmann::json>& parts);

// The attachment references of the parts whose "type" is "image" and that read as image
// attachments, in order.
std::vector<protocol::AttachmentRef> image_attachment_refs(const std::vector<nlohmann::json>& parts);

// The "content" member of an event's data when it is an array; nothing otherwise.
std::optional<std::vector<nlohmann::json>> event_content(const nlohmann::json& data);

}  // namespace veknative::probe
