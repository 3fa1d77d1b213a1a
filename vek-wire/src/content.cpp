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
  if constexpr (std::is_same_v<V, json>)
    return std::string_view(m->template get_ref<const std::string&>());
  else
    return m->as_string();
}

// A number of bytes: only a non-negative integer written without fraction or exponent counts.
// The JSON reader keeps such numbers as integers; "2.0" or "1e3" arrive as floats.
template <class V>
std::uint64_t read_bytes(const V* v) {
  if (v == nullptr || !v->is_number_integer()) return 0;
  if (v->is_number_unsigned()) {
    if constexpr (std::is_same_v<V, json>)
      return v->template get<std::uint64_t>();
    else
      return v->as_uint64();
  }
  std::int64_t i = 0;
  if constexpr (std::is_same_v<V, json>)
    i = v->template get<std::int64_t>();
  else
    i = v->as_int64();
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

// The parts of the array under `key` of `message`, in order: `on_text(reasoning, text)` for each
// "text" or "reasoning" part with a string "text", `on_image(image)` for each image part that reads.
template <class V, class OnText, class OnImage>
void each_part(const V& message, std::string_view key, OnText on_text, OnImage on_image) {
  const V* parts = member(message, key);
  if (parts == nullptr || !parts->is_array()) return;
  for (const V& part : *parts) {
    auto type = text_member(part, "type");
    if (!type) continue;
    if (*type == "text" || *type == "reasoning") {
      if (auto text = text_member(part, "text")) on_text(*type == "reasoning", *text);
    } else if (*type == "image") {
      if (auto img = attachment_part(part)) on_image(std::move(*img));
    }
  }
}

template <class V>
MessageContent content_of(const V& message, std::string_view key) {
  MessageContent out;
  each_part(
      message, key, [&](bool reasoning, std::string_view text) { (reasoning ? out.reasoning : out.text).append(text); },
      [&](ImagePart image) { out.images.push_back(std::move(image)); });
  return out;
}

// Texts joined part after part; a text of a single part is not copied but shared where it lies.
class JoinedText {
 public:
  void add(std::string_view text) {
    if (parts_++ == 0) {
      one_ = text;
      return;
    }
    if (parts_ == 2) joined_ = one_;
    joined_.append(text);
  }
  SharedText take(const std::shared_ptr<const void>& owner) && {
    return parts_ > 1 ? SharedText(std::move(joined_)) : SharedText::shared(one_, owner);
  }

 private:
  std::size_t parts_ = 0;
  std::string_view one_;
  std::string joined_;
};

}  // namespace

std::optional<ImagePart> attachment_content_part(const json& part) { return attachment_part(part); }
std::optional<ImagePart> attachment_content_part(const FlatValue& part) { return attachment_part(part); }

MessageContent read_message_content(const json& message, std::string_view key) { return content_of(message, key); }
MessageContent read_message_content(const FlatValue& message, std::string_view key) { return content_of(message, key); }

SharedMessageContent read_shared_message_content(const FlatValue& message, const FlatJson& from) {
  JoinedText text, reasoning;
  SharedMessageContent out;
  each_part(
      message, "content",
      [&](bool is_reasoning, std::string_view part) { (is_reasoning ? reasoning : text).add(part); },
      [&](ImagePart image) { out.images.push_back(std::move(image)); });
  out.text = std::move(text).take(from.store());
  out.reasoning = std::move(reasoning).take(from.store());
  return out;
}

}  // namespace vek::wire
