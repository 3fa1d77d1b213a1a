#include "setup/kept_address.hpp"

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/text.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::setup {

Status keep_host_address(const std::filesystem::path& config_root, const std::string& url) {
  return base::atomic_write_file(config_root / kKeptAddressFile, nlohmann::json{{"url", url}}.dump() + "\n", 0600);
}

std::optional<std::string> kept_host_address(const std::filesystem::path& config_root) {
  auto text = base::read_file(config_root / kKeptAddressFile);
  if (!text) return std::nullopt;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto url = doc.find("url");
  if (url == doc.end() || !url->is_string()) return std::nullopt;
  std::string value(base::trim_unicode(url->get_ref<const std::string&>()));
  if (value.empty() || !vek::wire::parse_host_url(value)) return std::nullopt;
  return value;
}

}  // namespace veknative::setup
