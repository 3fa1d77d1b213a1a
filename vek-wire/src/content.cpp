#include "vek/wire/content.hpp"
#include "vek/wire/json_access.hpp"

#include <type_traits>

namespace vek::wire {

using nlohmann::json;

namespace {

// The few reads of a content part, on the tree and on the flat form alike.
const json* member(const json& v, std::string_view key) { return json_member(v, key); }
const FlatValue* member(const FlatValue& v, std::string_view key) { return v.find(key); }

template <class V>
std::optional<std::string_view> text_member(const V& v, std::string_view key) {
  const V* m = member(v, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  if constexpr (std::is_same_v<V, json>) return std::string_view(m->template get_ref<const std::string&>());
  else return m->as_string();
}

// A number of bytes: only a non-negative integer written without fraction or exponent counts.
// The JSON reader keeps such numbers as integers; "2.0" or "1e3" arrive as floats.
template <class V>
std::uint64_t read_bytes(const V* v) {
  if (v == nullptr || !v->is_number_integer()) return 0;
  if (v->is_number_unsigned()) {
    if constexpr (std::is_same_v<V, json>) return v->template get<std::uint64_t>();
    else return v->as_uint64();
  }
  std::int64_t i = 0;
  if constexpr (std::is_same_v<V, json>) i = v->template get<std::int64_t>();
  else i = v->as_int64();
  return i < 0 ? 0 : static_cast<std::uint64_t>(i);
}

double read_number(const json* v) { return v && v->is_number() ? v->get<double>() : 0.0; }
double read_number(const FlatValue* v) { return v ? v->as_number() : 0.0; }

template <class V>
std::optional<ImagePart> attachment_part(const V& part) {
  const V* att = member(part, "attachment");
  if (att == nullptr || !att->is_object()) return std::nullopt;
  auto id = text_member(*att, "attachmentId");
  if (!id) return std::nullopt;

  ImagePart img;
  img.attachment_id = *id;
  auto media = text_member(*att, "mediaType");
  img.media_type = media ? *media : "image/png";
  if (auto name = text_member(*att, "name")) img.name = std::string(*name);
  if (auto c = text_member(part, "caption")) {
    img.caption = std::string(*c);
  } else if (auto ac = text_member(*att, "caption")) {
    img.caption = std::string(*ac);
  }
  img.bytes = read_bytes(member(*att, "bytes"));
  img.width = read_number(member(*att, "width"));
  img.height = read_number(member(*att, "height"));
  return img;
}

template <class V>
MessageContent content_of(const V& message, std::string_view key) {
  MessageContent out;
  const V* parts = member(message, key);
  if (parts == nullptr || !parts->is_array()) return out;
  for (const V& part : *parts) {
    auto type = text_member(part, "type");
    if (!type) continue;
    if (*type == "text" || *type == "reasoning") {
      if (auto text = text_member(part, "text")) (*type == "text" ? out.text : out.reasoning).append(*text);
    } else if (*type == "image") {
      if (auto img = attachment_part(part)) out.images.push_back(std::move(*img));
    }
  }
  return out;
}

}  // namespace

std::optional<ImagePart> attachment_content_part(const json& part) { return attachment_part(part); }
std::optional<ImagePart> attachment_content_part(const FlatValue& part) { return attachment_part(part); }

MessageContent read_message_content(const json& message, std::string_view key) { return content_of(message, key); }
MessageContent read_message_content(const FlatValue& message, std::string_view key) { return content_of(message, key); }

}  // namespace vek::wire
