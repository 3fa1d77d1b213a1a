// cloud-storage.json: the cloud storage settings the desktop writes and the Host's cloud artifact
// plugin reads afresh on every request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace veknative::cloud {

enum class CloudStorageProvider { S3, WebDav, Http };
std::string_view provider_text(CloudStorageProvider p);

inline constexpr std::uint64_t kDefaultMaxBytes = 2147483648ULL;

struct S3Config {
  std::string endpoint;
  std::string region = "us-east-1";
  std::string bucket;
  std::string access_key_id;
  std::string secret_access_key;
  std::string prefix = "vek-artifacts/";
  bool path_style = true;
  std::string public_base_url;
  bool operator==(const S3Config&) const = default;
};

struct WebDavConfig {
  std::string base_url;
  std::string username;
  std::string password;
  std::string public_base_url;
  bool operator==(const WebDavConfig&) const = default;
};

struct HttpConfig {
  std::string upload_url;
  std::string method = "PUT";
  std::map<std::string, std::string> headers;  // kept sorted by name
  std::string download_base_url;
  bool operator==(const HttpConfig&) const = default;
};

struct CloudConfig {
  std::uint32_t version = 1;
  bool enabled = false;
  CloudStorageProvider provider = CloudStorageProvider::S3;
  std::uint64_t max_bytes = kDefaultMaxBytes;
  S3Config s3;
  WebDavConfig webdav;
  HttpConfig http;
  bool operator==(const CloudConfig&) const = default;
};

// Strict reading: one JSON value, exact keys, no duplicates, no null, strict types; unknown keys
// skipped. The error text is the reader's description of the fault.
Result<CloudConfig, std::string> parse_cloud_config(std::string_view text);
// The indented layout the desktop writes (members in file order), without the final line feed.
std::string cloud_config_text(const CloudConfig& config);
// The same configuration as a JSON value with every object sorted by key.
nlohmann::json cloud_config_to_value(const CloudConfig& config);

CloudConfig normalize_cloud_config(CloudConfig config);

// The size limit as the settings form shows it, in GiB.
std::string max_gib_text(std::uint64_t max_bytes);

// No file: nullopt (the caller shows the defaults). Never writes.
Result<std::optional<CloudConfig>, Error> load_cloud_config(const std::filesystem::path& path);
// Tidies, writes (0600, through a temporary file and a rename) and logs; the tidied configuration
// comes back. A failed save leaves the file as it was.
Result<CloudConfig, Error> save_cloud_config(const std::filesystem::path& path, const CloudConfig& config);

}  // namespace veknative::cloud
