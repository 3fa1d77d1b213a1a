// The cloud storage settings form: its texts, checks, storage presets and statuses, and the load,
// save and connection-test steps behind the settings page. Plain values, no toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cloud {

struct CloudConfig;

// The index of a text of the form; the same index travels in field edits and in issues.
enum class CloudFormField : std::uint8_t {
  MaxSize,
  S3Endpoint,
  S3Region,
  S3Bucket,
  S3AccessKeyId,
  S3SecretAccessKey,
  S3Prefix,
  S3PublicBaseUrl,
  WebDavBaseUrl,
  WebDavUsername,
  WebDavPassword,
  WebDavPublicBaseUrl,
  HttpUploadUrl,
  HttpMethod,
  HttpHeaders,
  HttpDownloadUrl,
};
inline constexpr std::size_t kCloudFormFields = 16;
// Fields shown masked while the page hides secrets.
bool cloud_field_secret(std::size_t field);

struct CloudForm {
  std::array<std::string, kCloudFormFields> texts;  // exactly as typed
  bool path_style = true;
  bool enabled = false;
  std::uint8_t provider = 0;  // 0 S3, 1 WebDAV, 2 HTTP
  const std::string& text(CloudFormField f) const { return texts[static_cast<std::size_t>(f)]; }
  friend bool operator==(const CloudForm&, const CloudForm&) = default;
};

enum class CloudFormProblem : std::uint8_t {
  Required,
  BadUrl,
  PortZero,
  BadBucket,
  BadPrefix,
  BadSize,
  NotPut,
  NoKeyPlaceholder,
  BadHeaders,
};

struct CloudFormIssue {
  CloudFormProblem problem = CloudFormProblem::Required;
  std::uint8_t field = 0;
  friend bool operator==(const CloudFormIssue&, const CloudFormIssue&) = default;
};

enum class CloudFormStatusKind : std::uint8_t {
  NotConfigured,
  NoFile,
  Loaded,
  Saved,
  LoadFailed,
  SaveFailed,
  Invalid,
  Testing,
  TestPassed,
  TestFailed,
  HostMissing,
};

// The outcome of the last load, save, check or test: an error or detail text for the kinds that
// carry one, the issues for Invalid.
struct CloudFormStatus {
  CloudFormStatusKind kind = CloudFormStatusKind::NotConfigured;
  std::string text;
  std::vector<CloudFormIssue> issues;
  bool failed() const;
  friend bool operator==(const CloudFormStatus&, const CloudFormStatus&) = default;
};

struct CloudSettingsPage {
  CloudFormStatus status;
  std::filesystem::path config_path;
  CloudForm form;
  bool show_secrets = false;
  bool testing = false;
};

// A fresh page: NotConfigured, the texts of the default configuration, both flags off.
CloudSettingsPage new_cloud_settings_page(std::filesystem::path config_path);

// What the page's controls send.
struct CloudFormMessage {
  enum class Tag : std::uint8_t {
    ToggleEnabled,
    SetProvider,
    TogglePathStyle,
    ToggleSecrets,
    SetField,
    Save,
    Reload,
    Test,
    ApplyPreset,
    ApplyPresetRegion,
  };
  Tag tag = Tag::ToggleEnabled;
  std::uint8_t byte = 0;  // the provider or the field index
  std::string text;       // the field's text, or the preset id
  std::string region;     // the region id of ApplyPresetRegion
  friend bool operator==(const CloudFormMessage&, const CloudFormMessage&) = default;
};

struct PresetRegion {
  std::string_view id;
  std::string_view endpoint;
};
// A storage service the form can fill in; the window words it by its id.
struct StoragePreset {
  std::string_view id;
  std::span<const PresetRegion> regions;
  bool path_style = false;
};
std::span<const StoragePreset> storage_presets();
const StoragePreset* find_storage_preset(std::string_view id);
struct PresetMatch {
  const StoragePreset* preset = nullptr;
  const PresetRegion* region = nullptr;
};
// The preset and region whose endpoint is the form's S3 endpoint (case, blanks around it and
// trailing slashes aside).
std::optional<PresetMatch> cloud_form_match_preset(const CloudForm& form);
bool cloud_form_apply_preset(CloudForm& form, std::string_view preset_id);
bool cloud_form_apply_preset_region(CloudForm& form, std::string_view preset_id, std::string_view region_id);

CloudForm cloud_form_from_config(const CloudConfig& config);
void cloud_form_set_field(CloudForm& form, std::size_t field, std::string text);
CloudConfig cloud_form_to_config(const CloudForm& form);
std::vector<CloudFormIssue> cloud_form_validate(const CloudForm& form, bool require);

inline constexpr std::uint8_t kUrlOk = 255;
// kUrlOk for a usable http(s) URL with a host, else the problem number (BadUrl or PortZero).
std::uint8_t check_http_url(std::string_view text);
void check_url_template(std::string_view text, std::uint8_t field, std::vector<CloudFormIssue>& issues);
// "Name: Value" entries separated by ';', sorted by name; none on a malformed entry.
std::optional<std::map<std::string, std::string>> parse_header_lines(std::string_view text);
// The size text in GiB as bytes; 0 for anything unusable or above 1024 GiB.
std::uint64_t max_bytes_from_text(std::string_view text);

// Load and save through cloud-storage.json, with the form's texts and status following.
void cloud_form_load(CloudSettingsPage& page);
void cloud_form_save(CloudSettingsPage& page);
// Checks the form for a connection test: the configuration as JSON, or none with the status set.
std::optional<nlohmann::json> cloud_form_check(CloudSettingsPage& page);
// Folds the Host's answer to a test into the page.
void cloud_form_tested(CloudSettingsPage& page, bool ok, std::string detail);

}  // namespace veknative::cloud
