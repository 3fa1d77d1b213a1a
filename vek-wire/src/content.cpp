#include "vek/wire/content.hpp"
#include "vek/wire/json_access.hpp"

namespace vek::wire {

using nlohmann::json;

namespace {

// A number of bytes: only a non-negative integer written without fraction or exponent counts.
// The JSON reader keeps such numbers as integers; "2.0" or "1e3" arrive as floats.
std::uint64_t read_bytes(const json* v) {
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    return i < 0 ? 0 : static_cast<std::uint64_t>(i);
  }
  return 0;
}

double read_number(const json* v) { return v && v->is_number() ? v->get<double>() : 0.0; }

}  // namespace

std::optional<ImagePart> attachment_content_part(const json& part) {
  const json* att = json_member(part, "attachment");
  if (att == nullptr || !att->is_object()) return std::nullopt;
  const std::string* id = json_string_member(*att, "attachmentId");
  if (id == nullptr) return std::nullopt;

  ImagePart img;
  img.attachment_id = *id;
  const std::string* media = json_string_member(*att, "mediaType");
  img.media_type = media ? *media : "image/png";
  if (const std::string* name = json_string_member(*att, "name")) img.name = *name;
  if (const std::string* c = json_string_member(part, "caption")) {
    img.caption = *c;
  } else if (const std::string* ac = json_string_member(*att, "caption")) {
    img.caption = *ac;
  }
  img.bytes = read_bytes(json_member(*att, "bytes"));
  img.width = read_number(json_member(*att, "width"));
  img.height = read_number(json_member(*att, "height"));
  return img;
}

MessageContent read_message_content(const json& message, std::string_view key) {
  MessageContent out;
  const json* parts = json_member(message, key);
  if (parts == nullptr || !parts->is_array()) return out;
  for (const json& part : *parts) {
    const std::string* type = json_string_member(part, "type");
    if (type == nullptr) continue;
    if (*type == "text" || *type == "reasoning") {
      if (const std::string* text = json_string_member(part, "text")) {
        (*type == "text" ? out.text : out.reasoning).append(*text);
      }
    } else if (*type == "image") {
      if (auto img = attachment_content_part(part)) out.images.push_back(std::move(*img));
    }
  }
  return out;
}

}  // namespace vek::wire
