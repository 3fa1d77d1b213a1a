// The artifact card's texts, and the facts of the file it shows.
#include "app/cast/artifact.hpp"
#include "app/cast/pages.hpp"
#include "app/cast/payloads.hpp"
#include "app/core/message_kit.hpp"
#include "base/digest.hpp"
#include "base/fixed_texts.hpp"
#include "base/text.hpp"

#include <fmt/format.h>

namespace veknative::app::cast_feature {

namespace {}  // namespace

std::string artifact_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double value = static_cast<double>(bytes) / 1024.0;
  const char* unit = "KB";
  for (const char* next : {"MB", "GB"}) {
    if (value < 1024.0) break;
    value /= 1024.0;
    unit = next;
  }
  return fmt::format("{:.1f} {}", value, unit);
}

std::string artifact_card_markdown(std::string_view name, std::uint64_t size, std::string_view digest,
                                   std::string_view location) {
  std::string out = fmt::format(fixed_texts::kArtifactCard, name, artifact_size_text(size), digest.substr(0, 12));
  if (const auto where = base::trim_ascii(location); !where.empty())
    out += fmt::format(fixed_texts::kArtifactLocationRow, where);
  out += fixed_texts::kArtifactNote;
  return out;
}

std::string artifact_link(const std::optional<std::string>& base, std::string_view path) {
  std::string encoded;
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_')
      encoded += static_cast<char>(c);
    else if (c == ' ')
      encoded += '+';
    else
      encoded += fmt::format("%{:02X}", c);
  }
  std::string_view b = base ? base::trim_ascii(*base) : std::string_view{};
  if (b.empty()) return "veknative://artifact?path=" + encoded;
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return fmt::format("{}/api/file?path={}", b, encoded);
}

CastFileFacts read_file_facts(std::string path) {
  CastFileFacts facts;
  facts.path = std::move(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(facts.path, ec);
  if (!ec) facts.size = size;
  auto content = read_whole_file(facts.path);
  if (!content) return facts;
  facts.digest = base::sha256_hex(*content);
  return facts;
}

}  // namespace veknative::app::cast_feature
