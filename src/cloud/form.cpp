#include "cloud/form.hpp"

#include <charconv>
#include <cmath>

#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "cloud/config.hpp"

namespace veknative::cloud {

namespace {

using F = CloudFormField;
using P = CloudFormProblem;

std::size_t idx(F f) { return static_cast<std::size_t>(f); }
std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }
bool has_space(std::string_view s) { return base::find_unicode_space(s) != std::string_view::npos; }

constexpr PresetRegion kAliyun[] = {
    {"cn-hangzhou", "https://oss-cn-hangzhou.aliyuncs.com"},
    {"cn-beijing", "https://oss-cn-beijing.aliyuncs.com"},
    {"cn-shanghai", "https://oss-cn-shanghai.aliyuncs.com"},
    {"cn-shenzhen", "https://oss-cn-shenzhen.aliyuncs.com"},
    {"cn-hongkong", "https://oss-cn-hongkong.aliyuncs.com"},
    {"ap-southeast-1", "https://oss-ap-southeast-1.aliyuncs.com"},
    {"ap-northeast-1", "https://oss-ap-northeast-1.aliyuncs.com"},
};
constexpr PresetRegion kTencent[] = {
    {"ap-guangzhou", "https://cos.ap-guangzhou.myqcloud.com"}, {"ap-beijing", "https://cos.ap-beijing.myqcloud.com"},
    {"ap-shanghai", "https://cos.ap-shanghai.myqcloud.com"},   {"ap-chengdu", "https://cos.ap-chengdu.myqcloud.com"},
    {"ap-nanjing", "https://cos.ap-nanjing.myqcloud.com"},     {"ap-hongkong", "https://cos.ap-hongkong.myqcloud.com"},
};
constexpr PresetRegion kHuawei[] = {
    {"cn-north-4", "https://obs.cn-north-4.myhuaweicloud.com"},
    {"cn-east-3", "https://obs.cn-east-3.myhuaweicloud.com"},
    {"cn-south-1", "https://obs.cn-south-1.myhuaweicloud.com"},
    {"cn-southwest-2", "https://obs.cn-southwest-2.myhuaweicloud.com"},
    {"cn-north-1", "https://obs.cn-north-1.myhuaweicloud.com"},
    {"ap-southeast-1", "https://obs.ap-southeast-1.myhuaweicloud.com"},
};
constexpr PresetRegion kVolcengine[] = {
    {"cn-beijing", "https://tos-s3-cn-beijing.volces.com"},
    {"cn-shanghai", "https://tos-s3-cn-shanghai.volces.com"},
    {"cn-guangzhou", "https://tos-s3-cn-guangzhou.volces.com"},
};
constexpr PresetRegion kQiniu[] = {
    {"cn-east-1", "https://s3.cn-east-1.qiniucs.com"},   {"cn-east-2", "https://s3.cn-east-2.qiniucs.com"},
    {"cn-north-1", "https://s3.cn-north-1.qiniucs.com"}, {"cn-south-1", "https://s3.cn-south-1.qiniucs.com"},
    {"us-north-1", "https://s3.us-north-1.qiniucs.com"},
};
constexpr PresetRegion kBaidu[] = {
    {"bj", "https://s3.bj.bcebos.com"},
    {"gz", "https://s3.gz.bcebos.com"},
    {"su", "https://s3.su.bcebos.com"},
    {"hkg", "https://s3.hkg.bcebos.com"},
};
constexpr PresetRegion kJd[] = {
    {"cn-north-1", "https://s3.cn-north-1.jdcloud-oss.com"},
    {"cn-east-1", "https://s3.cn-east-1.jdcloud-oss.com"},
    {"cn-east-2", "https://s3.cn-east-2.jdcloud-oss.com"},
    {"cn-south-1", "https://s3.cn-south-1.jdcloud-oss.com"},
};
constexpr PresetRegion kAws[] = {
    {"us-east-1", "https://s3.us-east-1.amazonaws.com"},
    {"us-west-2", "https://s3.us-west-2.amazonaws.com"},
    {"eu-west-1", "https://s3.eu-west-1.amazonaws.com"},
    {"ap-northeast-1", "https://s3.ap-northeast-1.amazonaws.com"},
    {"ap-southeast-1", "https://s3.ap-southeast-1.amazonaws.com"},
    {"ap-southeast-2", "https://s3.ap-southeast-2.amazonaws.com"},
};
constexpr PresetRegion kR2[] = {{"auto", "https://<account-id>.r2.cloudflarestorage.com"}};
constexpr PresetRegion kMinio[] = {{"us-east-1", "http://127.0.0.1:9000"}};

const StoragePreset kPresets[] = {
    {"aliyun-oss", kAliyun, false}, {"tencent-cos", kTencent, false},
    {"huawei-obs", kHuawei, false}, {"volcengine-tos", kVolcengine, false},
    {"qiniu-kodo", kQiniu, true},   {"baidu-bos", kBaidu, false},
    {"jdcloud-oss", kJd, false},    {"aws-s3", kAws, false},
    {"cloudflare-r2", kR2, false},  {"minio", kMinio, true},
};

// The endpoint as preset matching compares it: trimmed, without trailing slashes, ASCII lower case.
std::string endpoint_key(std::string_view text) {
  std::string_view t = base::trim_unicode(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return base::ascii_lower(t);
}

void set_from_region(CloudForm& form, const StoragePreset& preset, const PresetRegion& region) {
  form.texts[idx(F::S3Endpoint)] = std::string(region.endpoint);
  form.texts[idx(F::S3Region)] = std::string(region.id);
  form.path_style = preset.path_style;
}

void add(std::vector<CloudFormIssue>& issues, P problem, F field) {
  issues.push_back({problem, static_cast<std::uint8_t>(field)});
}

// An http(s) URL check for a field that is not empty: a problem appends its issue.
void check_url_field(std::string_view text, F field, std::vector<CloudFormIssue>& issues) {
  if (auto p = check_http_url(text); p != kUrlOk)
    issues.push_back({static_cast<P>(p), static_cast<std::uint8_t>(field)});
}

std::string error_text(const Error& e) { return e.full_text(); }

// Browsers' URL reading percent-encodes what RFC 3986 forbids after the host (spaces, braces,
// non-ASCII, a second '#') where a strict parser refuses it; the host itself stays as typed.
std::string lenient_url(std::string_view t) {
  auto scheme_end = t.find("://");
  if (scheme_end == std::string_view::npos) return std::string(t);
  auto rest = t.find_first_of("/?#", scheme_end + 3);
  if (rest == std::string_view::npos) return std::string(t);
  std::string out(t.substr(0, rest));
  bool in_fragment = false;
  for (char ch : t.substr(rest)) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@/?%").find(ch) != std::string_view::npos;
    if (ch == '#' && !in_fragment) {
      in_fragment = true;
      out += ch;
    } else if (plain) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

bool cloud_field_secret(std::size_t field) {
  return field == idx(F::S3SecretAccessKey) || field == idx(F::WebDavPassword) || field == idx(F::HttpHeaders);
}

bool CloudFormStatus::failed() const {
  return kind == CloudFormStatusKind::LoadFailed || kind == CloudFormStatusKind::SaveFailed ||
         kind == CloudFormStatusKind::Invalid || kind == CloudFormStatusKind::TestFailed;
}

CloudSettingsPage new_cloud_settings_page(std::filesystem::path config_path) {
  CloudSettingsPage page;
  page.config_path = std::move(config_path);
  page.form = cloud_form_from_config(CloudConfig{});
  return page;
}

std::span<const StoragePreset> storage_presets() { return kPresets; }

const StoragePreset* find_storage_preset(std::string_view id) {
  for (const auto& p : kPresets)
    if (p.id == id) return &p;
  return nullptr;
}

std::optional<PresetMatch> cloud_form_match_preset(const CloudForm& form) {
  const std::string want = endpoint_key(form.text(F::S3Endpoint));
  for (const auto& p : kPresets)
    for (const auto& r : p.regions)
      if (endpoint_key(r.endpoint) == want) return PresetMatch{&p, &r};
  return std::nullopt;
}

bool cloud_form_apply_preset(CloudForm& form, std::string_view preset_id) {
  const auto* p = find_storage_preset(preset_id);
  if (!p) return false;
  set_from_region(form, *p, p->regions.front());
  return true;
}

bool cloud_form_apply_preset_region(CloudForm& form, std::string_view preset_id, std::string_view region_id) {
  const auto* p = find_storage_preset(preset_id);
  if (!p) return false;
  for (const auto& r : p->regions) {
    if (r.id != region_id) continue;
    set_from_region(form, *p, r);
    return true;
  }
  return false;
}

CloudForm cloud_form_from_config(const CloudConfig& c) {
  CloudForm f;
  auto& t = f.texts;
  f.enabled = c.enabled;
  f.provider = static_cast<std::uint8_t>(c.provider);
  f.path_style = c.s3.path_style;
  t[idx(F::MaxSize)] = max_gib_text(c.max_bytes);
  t[idx(F::S3Endpoint)] = c.s3.endpoint;
  t[idx(F::S3Region)] = c.s3.region;
  t[idx(F::S3Bucket)] = c.s3.bucket;
  t[idx(F::S3AccessKeyId)] = c.s3.access_key_id;
  t[idx(F::S3SecretAccessKey)] = c.s3.secret_access_key;
  t[idx(F::S3Prefix)] = c.s3.prefix;
  t[idx(F::S3PublicBaseUrl)] = c.s3.public_base_url;
  t[idx(F::WebDavBaseUrl)] = c.webdav.base_url;
  t[idx(F::WebDavUsername)] = c.webdav.username;
  t[idx(F::WebDavPassword)] = c.webdav.password;
  t[idx(F::WebDavPublicBaseUrl)] = c.webdav.public_base_url;
  t[idx(F::HttpUploadUrl)] = c.http.upload_url;
  t[idx(F::HttpMethod)] = c.http.method;
  std::vector<std::string> parts;
  for (const auto& [k, v] : c.http.headers) parts.push_back(k + ": " + v);
  t[idx(F::HttpHeaders)] = fmt::format("{}", fmt::join(parts, "; "));
  t[idx(F::HttpDownloadUrl)] = c.http.download_base_url;
  return f;
}

void cloud_form_set_field(CloudForm& form, std::size_t field, std::string text) {
  if (field >= kCloudFormFields) field = 0;
  form.texts[field] = std::move(text);
}

std::uint64_t max_bytes_from_text(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty()) return 0;
  // Decimal only, whatever the process's locale says.
  std::string_view digits = t;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  double g = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), g);
  if (ec == std::errc::result_out_of_range) return 0;
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  if (!std::isfinite(g) || g <= 0) return 0;
  const double bytes = g * 1073741824.0;
  if (bytes > 1099511627776.0) return 0;
  return static_cast<std::uint64_t>(std::round(bytes));
}

std::optional<std::map<std::string, std::string>> parse_header_lines(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = base::trim_unicode(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    auto colon = piece.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name = trimmed(piece.substr(0, colon));
    std::string value = trimmed(piece.substr(colon + 1));
    if (name.empty() || value.empty() || has_space(name)) return std::nullopt;
    out[std::move(name)] = std::move(value);
  }
  return out;
}

CloudConfig cloud_form_to_config(const CloudForm& form) {
  CloudConfig c;
  auto t = [&](F f) { return trimmed(form.text(f)); };
  c.version = 1;
  c.enabled = form.enabled;
  c.provider = static_cast<CloudStorageProvider>(form.provider > 2 ? 0 : form.provider);
  c.max_bytes = max_bytes_from_text(form.text(F::MaxSize));
  c.s3.endpoint = t(F::S3Endpoint);
  c.s3.region = t(F::S3Region);
  c.s3.bucket = t(F::S3Bucket);
  c.s3.access_key_id = t(F::S3AccessKeyId);
  c.s3.secret_access_key = t(F::S3SecretAccessKey);
  c.s3.prefix = t(F::S3Prefix);
  c.s3.path_style = form.path_style;
  c.s3.public_base_url = t(F::S3PublicBaseUrl);
  c.webdav.base_url = t(F::WebDavBaseUrl);
  c.webdav.username = t(F::WebDavUsername);
  c.webdav.password = t(F::WebDavPassword);
  c.webdav.public_base_url = t(F::WebDavPublicBaseUrl);
  c.http.upload_url = t(F::HttpUploadUrl);
  c.http.method = t(F::HttpMethod);
  c.http.headers = parse_header_lines(form.text(F::HttpHeaders)).value_or(std::map<std::string, std::string>{});
  c.http.download_base_url = t(F::HttpDownloadUrl);
  return c;
}

std::uint8_t check_http_url(std::string_view text) {
  const std::string t = lenient_url(trimmed(text));
  auto parsed = boost::urls::parse_uri(t);
  if (!parsed) return static_cast<std::uint8_t>(P::BadUrl);
  const auto& u = *parsed;
  const std::string scheme = base::ascii_lower(u.scheme());
  if (scheme != "http" && scheme != "https") return static_cast<std::uint8_t>(P::BadUrl);
  if (!u.has_authority() || u.encoded_host().empty()) return static_cast<std::uint8_t>(P::BadUrl);
  if (u.has_port() && !u.port().empty()) {
    const std::string_view port = u.port();
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
      return static_cast<std::uint8_t>(P::BadUrl);
    if (value == 0) return static_cast<std::uint8_t>(P::PortZero);
  }
  return kUrlOk;
}

void check_url_template(std::string_view text, std::uint8_t field, std::vector<CloudFormIssue>& issues) {
  std::string t = trimmed(text);
  if (t.find("{key}") == std::string::npos) {
    issues.push_back({P::NoKeyPlaceholder, field});
    return;
  }
  std::string filled;
  for (std::size_t pos = 0;;) {
    auto at = t.find("{key}", pos);
    if (at == std::string::npos) {
      filled += t.substr(pos);
      break;
    }
    filled += t.substr(pos, at - pos);
    filled += "placeholder";
    pos = at + 5;
  }
  if (auto p = check_http_url(filled); p != kUrlOk) issues.push_back({static_cast<P>(p), field});
}

std::vector<CloudFormIssue> cloud_form_validate(const CloudForm& form, bool require) {
  std::vector<CloudFormIssue> issues;
  const CloudConfig c = cloud_form_to_config(form);
  if (c.max_bytes < 1 || c.max_bytes > 1099511627776ULL) add(issues, P::BadSize, F::MaxSize);
  switch (c.provider) {
    case CloudStorageProvider::S3: {
      if (c.s3.endpoint.empty()) {
        if (require) add(issues, P::Required, F::S3Endpoint);
      } else {
        check_url_field(c.s3.endpoint, F::S3Endpoint, issues);
      }
      if (require && c.s3.region.empty()) add(issues, P::Required, F::S3Region);
      if (require && c.s3.bucket.empty()) add(issues, P::Required, F::S3Bucket);
      const auto& b = c.s3.bucket;
      if (!b.empty() &&
          (b.find('/') != std::string::npos || b.find('\\') != std::string::npos || has_space(b) || b[0] == '.'))
        add(issues, P::BadBucket, F::S3Bucket);
      if (require && c.s3.access_key_id.empty()) add(issues, P::Required, F::S3AccessKeyId);
      if (require && c.s3.secret_access_key.empty()) add(issues, P::Required, F::S3SecretAccessKey);
      const auto& pre = c.s3.prefix;
      if (!pre.empty() && (pre[0] == '/' || pre.find("..") != std::string::npos ||
                           pre.find("//") != std::string::npos || has_space(pre)))
        add(issues, P::BadPrefix, F::S3Prefix);
      if (!c.s3.public_base_url.empty()) check_url_field(c.s3.public_base_url, F::S3PublicBaseUrl, issues);
      break;
    }
    case CloudStorageProvider::WebDav:
      if (c.webdav.base_url.empty()) {
        if (require) add(issues, P::Required, F::WebDavBaseUrl);
      } else {
        check_url_field(c.webdav.base_url, F::WebDavBaseUrl, issues);
      }
      if (require && c.webdav.username.empty()) add(issues, P::Required, F::WebDavUsername);
      if (require && c.webdav.password.empty()) add(issues, P::Required, F::WebDavPassword);
      if (!c.webdav.public_base_url.empty()) check_url_field(c.webdav.public_base_url, F::WebDavPublicBaseUrl, issues);
      break;
    case CloudStorageProvider::Http: {
      if (c.http.upload_url.empty()) {
        if (require) add(issues, P::Required, F::HttpUploadUrl);
      } else {
        check_url_template(c.http.upload_url, static_cast<std::uint8_t>(F::HttpUploadUrl), issues);
      }
      if (c.http.download_base_url.empty()) {
        if (require) add(issues, P::Required, F::HttpDownloadUrl);
      } else {
        check_url_template(c.http.download_base_url, static_cast<std::uint8_t>(F::HttpDownloadUrl), issues);
      }
      if (base::ascii_lower(c.http.method) != "put") add(issues, P::NotPut, F::HttpMethod);
      break;
    }
  }
  if (c.provider == CloudStorageProvider::Http && !parse_header_lines(form.text(F::HttpHeaders)))
    add(issues, P::BadHeaders, F::HttpHeaders);
  return issues;
}

void cloud_form_load(CloudSettingsPage& page) {
  auto loaded = load_cloud_config(page.config_path);
  if (!loaded) {
    page.status = {CloudFormStatusKind::LoadFailed, error_text(loaded.error()), {}};
  } else if (!*loaded) {
    page.form = cloud_form_from_config(CloudConfig{});
    page.status = {CloudFormStatusKind::NoFile, {}, {}};
  } else {
    page.form = cloud_form_from_config(**loaded);
    page.status = {CloudFormStatusKind::Loaded, {}, {}};
  }
  page.testing = false;
}

void cloud_form_save(CloudSettingsPage& page) {
  auto issues = cloud_form_validate(page.form, page.form.enabled);
  if (!issues.empty()) {
    page.status = {CloudFormStatusKind::Invalid, {}, std::move(issues)};
    return;
  }
  auto saved = save_cloud_config(page.config_path, cloud_form_to_config(page.form));
  if (!saved) {
    page.status = {CloudFormStatusKind::SaveFailed, error_text(saved.error()), {}};
    return;
  }
  page.form = cloud_form_from_config(*saved);
  page.status = {CloudFormStatusKind::Saved, {}, {}};
}

std::optional<nlohmann::json> cloud_form_check(CloudSettingsPage& page) {
  auto issues = cloud_form_validate(page.form, true);
  if (!issues.empty()) {
    page.status = {CloudFormStatusKind::Invalid, {}, std::move(issues)};
    return std::nullopt;
  }
  nlohmann::json value;
  try {
    value = cloud_config_to_value(normalize_cloud_config(cloud_form_to_config(page.form)));
    (void)value.dump();  // texts that are not UTF-8 cannot travel
  } catch (const nlohmann::json::exception& e) {
    page.status = {CloudFormStatusKind::SaveFailed, fmt::format("cannot encode config: {}", e.what()), {}};
    return std::nullopt;
  }
  page.testing = true;
  page.status = {CloudFormStatusKind::Testing, {}, {}};
  return value;
}

void cloud_form_tested(CloudSettingsPage& page, bool ok, std::string detail) {
  page.testing = false;
  page.status = {ok ? CloudFormStatusKind::TestPassed : CloudFormStatusKind::TestFailed, std::move(detail), {}};
}

}  // namespace veknative::cloud
