#include "model/error_texts.hpp"

#include <fmt/format.h>

namespace veknative::model {

using vek::wire::Error;
namespace fs = std::filesystem;

Error read_context_error(const fs::path& path, Error cause) {
  return std::move(cause).context(fmt::format("read {}", path.string()));
}

Error parse_context_error(const fs::path& path, Error cause) {
  return std::move(cause).context(fmt::format("parse {}", path.string()));
}

Error create_directory_context_error(const fs::path& dir, Error cause) {
  return std::move(cause).context(fmt::format("create directory {}", dir.string()));
}

Error replace_context_error(const fs::path& target, const fs::path& temp, Error cause) {
  return std::move(cause).context(fmt::format("replace {} with {}", target.string(), temp.string()));
}

Error os_error(const std::error_code& ec) { return Error(ec.message()); }

std::string runtime_create_error(const fs::path& path, const std::error_code& ec) {
  return fmt::format("create {}: {}", path.string(), ec.message());
}

std::string runtime_replace_error(const fs::path& path, const std::error_code& ec) {
  return fmt::format("replace {}: {}", path.string(), ec.message());
}

std::string fill_reason(std::string_view text, std::string_view reason) {
  constexpr std::string_view kPlaceholder = "{reason}";
  std::string out;
  out.reserve(text.size() + reason.size());
  std::size_t pos = 0;
  while (true) {
    const auto hit = text.find(kPlaceholder, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(reason);
    pos = hit + kPlaceholder.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace veknative::model
