// The stored form of a prompt sent with attachments: text, images and files as one JSON document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veknative::queue_store {

struct QueuedImage {
  std::string media_type;
  std::string data_base64;  // standard base64 with padding, as the composer holds it
  std::optional<std::string> name;
  std::optional<std::string> caption;
  friend bool operator==(const QueuedImage&, const QueuedImage&) = default;
};

struct QueuedFile {
  std::string name;
  std::string bytes_base64;
  std::optional<std::string> caption;
  friend bool operator==(const QueuedFile&, const QueuedFile&) = default;
};

struct QueuedPayload {
  std::string text;
  std::vector<QueuedImage> images;
  std::vector<QueuedFile> files;
  friend bool operator==(const QueuedPayload&, const QueuedPayload&) = default;
};

// One item of a session's queue as the Host last showed it.
struct QueuedPrompt {
  std::string item_id;
  std::string text;
  std::vector<std::string> files;  // file names
  std::int64_t position = 0;
  std::int64_t images = 0;
  // The id of the request that brought the prompt, when the Host's queue named it.
  std::optional<std::string> request_id;
  // The last record of the session the window held when the prompt was queued (0: none): the
  // Host's records after it tell whether the Host took the prompt.
  std::uint64_t after_seq = 0;
  std::int64_t updated_at = 0;  // when the row was last written (ms since 1970); set by the store
  // The session's title as the window listed it when the row was written: where the prompt was,
  // told of a session the Host no longer lists.
  std::optional<std::string> session_title;
  friend bool operator==(const QueuedPrompt&, const QueuedPrompt&) = default;
};

// Compact JSON with members in the order text, images, files (media_type, data_base64, name,
// caption; name, bytes_base64, caption); an absent name or caption is written as null. Fails only
// when a text is not valid UTF-8.
Result<std::string> write_payload_json(const QueuedPayload& payload);

// Reads a stored document. Unknown members are ignored; a member named twice anywhere in the
// document, a missing required member or a member of the wrong type rejects it.
Result<QueuedPayload> read_payload_json(std::string_view text);

// The file names of a queue row as a compact JSON array of strings, and back (an empty list when
// the text is not such an array).
std::string write_file_names(const std::vector<std::string>& names);
std::vector<std::string> read_file_names(std::string_view text);

}  // namespace veknative::queue_store
