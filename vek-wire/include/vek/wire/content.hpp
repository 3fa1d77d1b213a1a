// Content parts of a message body: text, reasoning and image attachments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/flat_json.hpp"
#include "vek/wire/shared_text.hpp"

namespace vek::wire {

// One image part, referring to an uploaded attachment by its id.
struct ImagePart {
  std::string attachment_id;
  std::string media_type;  // "image/png" when the attachment gives none
  std::optional<std::string> name;
  std::optional<std::string> caption;  // the part's own caption, else the attachment's
  std::uint64_t bytes = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const ImagePart&, const ImagePart&) = default;
};

// The body of a message, read from its content array.
struct MessageContent {
  std::string text;       // "text" parts joined with nothing between them
  std::string reasoning;  // "reasoning" parts joined the same way
  std::vector<ImagePart> images;
  friend bool operator==(const MessageContent&, const MessageContent&) = default;
};

// Reads the array under `key` of `message` (callers pass "content"). Elements that are not
// objects, lack a string "type" or are of another type are skipped; a missing key or a value that
// is not an array gives an empty content. Never fails.
MessageContent read_message_content(const nlohmann::json& message, std::string_view key = "content");
MessageContent read_message_content(const FlatValue& message, std::string_view key = "content");

// The same body of a message that lies in `from` (an event's data), read from its "content": a
// text of one part shares `from`'s store instead of being copied (several are joined into a text
// of their own).
struct SharedMessageContent {
  SharedText text;
  SharedText reasoning;
  std::vector<ImagePart> images;
};
SharedMessageContent read_shared_message_content(const FlatValue& message, const FlatJson& from);

// Reads the image of one content part from its "attachment" object (the part's "type" is not
// looked at). Nothing when there is no attachment object or it has no string "attachmentId".
std::optional<ImagePart> attachment_content_part(const nlohmann::json& part);
std::optional<ImagePart> attachment_content_part(const FlatValue& part);

}  // namespace vek::wire
