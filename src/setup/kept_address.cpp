#include "setup/kept_address.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::setup {

namespace {

// The file holds `bytes` already, and is a private file of its own (no link, no rights for others).
bool holds_already(const std::filesystem::path& file, const std::string& bytes) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600 ||
      static_cast<std::size_t>(st.st_size) != bytes.size())
    return false;
  auto text = base::read_file(file);
  return text && *text == bytes;
}

}  // namespace

Status keep_host_address(const std::filesystem::path& config_root, const std::string& url) {
  const auto file = config_root / kKeptAddressFile;
  const std::string bytes = nlohmann::json{{"url", url}}.dump() + "\n";
  // The address the file keeps already is not written again: each start with the same URL would
  // flush a file and its folder to the disk for nothing.
  if (holds_already(file, bytes)) return {};
  return base::atomic_write_file(file, bytes, 0600);
}

namespace {

// The kept URL, or why the file that is there gives none (never the URL itself: it holds the
// Host's token).
Result<std::string> read_kept_address(const std::filesystem::path& file) {
  auto text = VEK_TRY(base::read_file(file));
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return err("not a JSON object");
  auto url = doc.find("url");
  if (url == doc.end() || !url->is_string()) return err("no \"url\" text");
  std::string value(base::trim_unicode(url->get_ref<const std::string&>()));
  if (value.empty() || !vek::wire::parse_host_url(value)) return err("the kept address is no Host URL");
  return value;
}

}  // namespace

std::optional<std::string> kept_host_address(const std::filesystem::path& config_root) {
  const auto file = config_root / kKeptAddressFile;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  auto kept = read_kept_address(file);
  if (kept) return std::move(*kept);
  static const auto log = base::logger("VEKNative::setup");
  log->warn("host address: cannot read {}: {}; the file is kept", base::log_escape(file.string()),
            base::log_escape(kept.error()));
  return std::nullopt;
}

}  // namespace veknative::setup
