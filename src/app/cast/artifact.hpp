// A file without a picture of its own cast as an artifact card: its name, size, the start of its
// SHA-256 and where it lies, with the link a phone or a receiver fetches it by.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::app {
struct CastFileFacts;
}

namespace veknative::app::cast_feature {

// "1023 B", "1.0 KB", "1.5 MB", … "GB" at most, one decimal past bytes.
std::string artifact_size_text(std::uint64_t bytes);
// The card's markdown (its headings Chinese in every language): the name, a table of the size,
// the digest's first 12 characters and, when not blank, the location; a note that casting shows
// only the file's identity.
std::string artifact_card_markdown(std::string_view name, std::uint64_t size, std::string_view digest,
                                   std::string_view location);
// "{base}/api/file?path={path}" with the base's trailing "/" gone, or
// "veknative://artifact?path={path}" without a base; the path form-encoded.
std::string artifact_link(const std::optional<std::string>& base, std::string_view path);

// The file's size (0 when unknown) and the SHA-256 of its content (empty when it cannot be read);
// it reads the whole file, so it runs on the blocking pool.
CastFileFacts read_file_facts(std::string path);

}  // namespace veknative::app::cast_feature
