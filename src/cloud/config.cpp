#include "cloud/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::cloud {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

using vek::wire::json_member;

struct ReadFault {
  std::string what;
};

constexpr int kMaxDepth = 127;

// Parses with duplicate keys and nesting depth checked.
json parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); [[fallthrough]];
      case json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw ReadFault{"recursion limit exceeded"};
        break;
      case json::parse_event_t::object_end: keys.pop_back(); break;
      case json::parse_event_t::key: {
        std::string k = parsed.get<std::string>();
        if (!keys.back().insert(k).second) throw ReadFault{fmt::format("duplicate field `{}`", k)};
        break;
      }
      default: break;
    }
    return true;
  };
  return json::parse(text.begin(), text.end(), callback);
}

std::string kind_of(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
  if (v.is_string()) return fmt::format("string \"{}\"", v.get<std::string>());
  if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
  if (v.is_number()) return fmt::format("integer `{}`", v.dump());
  if (v.is_array()) return "a sequence";
  return "a map";
}

[[noreturn]] void wrong(const json& v, std::string_view expected) {
  throw ReadFault{fmt::format("invalid type: {}, expected {}", kind_of(v), expected)};
}

void text(const json& obj, const char* key, std::string& out) {
  if (const json* v = json_member(obj, key)) {
    if (!v->is_string()) wrong(*v, "a string");
    out = v->get<std::string>();
  }
}

void flag(const json& obj, const char* key, bool& out) {
  if (const json* v = json_member(obj, key)) {
    if (!v->is_boolean()) wrong(*v, "a boolean");
    out = v->get<bool>();
  }
}

template <typename T>
void unsigned_number(const json& obj, const char* key, T& out, std::string_view expected) {
  if (const json* v = json_member(obj, key)) {
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) wrong(*v, expected);
    auto n = v->get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max())
      throw ReadFault{fmt::format("invalid value: integer `{}`, expected {}", n, expected)};
    out = static_cast<T>(n);
  }
}

const json* section(const json& obj, const char* key, const char* record) {
  const json* v = json_member(obj, key);
  if (v && !v->is_object()) wrong(*v, fmt::format("struct {}", record));
  return v;
}

CloudConfig read_config(const json& root) {
  if (!root.is_object()) wrong(root, "struct CloudConfig");
  CloudConfig c;
  unsigned_number(root, "version", c.version, "u32");
  flag(root, "enabled", c.enabled);
  if (const json* v = json_member(root, "provider")) {
    if (!v->is_string()) wrong(*v, "one of `s3`, `webdav`, `http`");
    auto p = v->get<std::string>();
    if (p == "s3")
      c.provider = CloudStorageProvider::S3;
    else if (p == "webdav")
      c.provider = CloudStorageProvider::WebDav;
    else if (p == "http")
      c.provider = CloudStorageProvider::Http;
    else
      throw ReadFault{fmt::format("unknown variant `{}`, expected one of `s3`, `webdav`, `http`", p)};
  }
  unsigned_number(root, "maxBytes", c.max_bytes, "u64");
  if (const json* s = section(root, "s3", "S3Config")) {
    text(*s, "endpoint", c.s3.endpoint);
    text(*s, "region", c.s3.region);
    text(*s, "bucket", c.s3.bucket);
    text(*s, "accessKeyId", c.s3.access_key_id);
    text(*s, "secretAccessKey", c.s3.secret_access_key);
    text(*s, "prefix", c.s3.prefix);
    flag(*s, "pathStyle", c.s3.path_style);
    text(*s, "publicBaseUrl", c.s3.public_base_url);
  }
  if (const json* w = section(root, "webdav", "WebDavConfig")) {
    text(*w, "baseUrl", c.webdav.base_url);
    text(*w, "username", c.webdav.username);
    text(*w, "password", c.webdav.password);
    text(*w, "publicBaseUrl", c.webdav.public_base_url);
  }
  if (const json* h = section(root, "http", "HttpConfig")) {
    text(*h, "uploadUrl", c.http.upload_url);
    text(*h, "method", c.http.method);
    if (const json* hs = json_member(*h, "headers")) {
      if (!hs->is_object()) wrong(*hs, "a map");
      for (const auto& [name, value] : hs->items()) {
        if (!value.is_string()) wrong(value, "a string");
        c.http.headers[name] = value.get<std::string>();
      }
    }
    text(*h, "downloadBaseUrl", c.http.download_base_url);
  }
  return c;
}

template <typename J>
J to_json(const CloudConfig& c) {
  J headers = J::object();
  for (const auto& [k, v] : c.http.headers) headers[k] = v;
  J s3 = J::object();
  s3["endpoint"] = c.s3.endpoint;
  s3["region"] = c.s3.region;
  s3["bucket"] = c.s3.bucket;
  s3["accessKeyId"] = c.s3.access_key_id;
  s3["secretAccessKey"] = c.s3.secret_access_key;
  s3["prefix"] = c.s3.prefix;
  s3["pathStyle"] = c.s3.path_style;
  s3["publicBaseUrl"] = c.s3.public_base_url;
  J dav = J::object();
  dav["baseUrl"] = c.webdav.base_url;
  dav["username"] = c.webdav.username;
  dav["password"] = c.webdav.password;
  dav["publicBaseUrl"] = c.webdav.public_base_url;
  J http = J::object();
  http["uploadUrl"] = c.http.upload_url;
  http["method"] = c.http.method;
  http["headers"] = headers;
  http["downloadBaseUrl"] = c.http.download_base_url;
  J root = J::object();
  root["version"] = c.version;
  root["enabled"] = c.enabled;
  root["provider"] = std::string(provider_text(c.provider));
  root["maxBytes"] = c.max_bytes;
  root["s3"] = s3;
  root["webdav"] = dav;
  root["http"] = http;
  return root;
}

std::string trim(std::string_view s) { return std::string(base::trim_unicode(s)); }

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string with_trailing_slash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

Error caused(std::string message, std::string cause) { return Error(std::move(message), {std::move(cause)}); }

}  // namespace

std::string_view provider_text(CloudStorageProvider p) {
  switch (p) {
    case CloudStorageProvider::WebDav: return "webdav";
    case CloudStorageProvider::Http: return "http";
    case CloudStorageProvider::S3: break;
  }
  return "s3";
}

Result<CloudConfig, std::string> parse_cloud_config(std::string_view text) {
  try {
    return read_config(parse_strict(text));
  } catch (const ReadFault& f) {
    return err(f.what);
  } catch (const json::exception& e) {
    return err(std::string(e.what()));
  }
}

std::string cloud_config_text(const CloudConfig& config) {
  return to_json<ojson>(config).dump(2, ' ', false, json::error_handler_t::replace);
}

json cloud_config_to_value(const CloudConfig& config) { return to_json<json>(config); }

CloudConfig normalize_cloud_config(CloudConfig c) {
  c.s3.endpoint = without_trailing_slashes(trim(c.s3.endpoint));
  c.s3.region = trim(c.s3.region);
  c.s3.bucket = trim(c.s3.bucket);
  c.s3.access_key_id = trim(c.s3.access_key_id);
  c.s3.secret_access_key = trim(c.s3.secret_access_key);
  c.s3.prefix = with_trailing_slash(trim(c.s3.prefix));
  c.s3.public_base_url = without_trailing_slashes(trim(c.s3.public_base_url));
  c.webdav.base_url = with_trailing_slash(trim(c.webdav.base_url));
  c.webdav.username = trim(c.webdav.username);
  c.webdav.password = trim(c.webdav.password);
  c.webdav.public_base_url = without_trailing_slashes(trim(c.webdav.public_base_url));
  c.http.upload_url = trim(c.http.upload_url);
  c.http.download_base_url = trim(c.http.download_base_url);
  std::string method = trim(c.http.method);
  for (char& ch : method)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  c.http.method = method;
  // In name order, so of two names that trim alike the one sorted last wins.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : c.http.headers) {
    std::string n = trim(name);
    if (!n.empty()) headers[n] = value;
  }
  c.http.headers = std::move(headers);
  return c;
}

std::string max_gib_text(std::uint64_t max_bytes) {
  double g = static_cast<double>(max_bytes) / 1073741824.0;
  if (g >= 1 && std::fabs(g - std::round(g)) < 2.220446049250313e-16) return fmt::format("{:.0f}", g);
  std::string s = fmt::format("{:.3f}", g);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

Result<std::optional<CloudConfig>, Error> load_cloud_config(const fs::path& path) {
  auto read_error = [&](int e) {
    return caused(fmt::format("read cloud storage config {}", path.string()), std::strerror(e));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<CloudConfig>{};
    return err(read_error(errno));
  }
  std::string text;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return err(read_error(e));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!base::utf8_valid(text))
    return err(
        caused(fmt::format("read cloud storage config {}", path.string()), "stream did not contain valid UTF-8"));
  auto parsed = parse_cloud_config(text);
  if (!parsed) return err(caused(fmt::format("parse cloud storage config {}", path.string()), parsed.error()));
  if (parsed->version != 1)
    return err(Error(fmt::format("unsupported cloud storage config version {} in {} (this client writes {})",
                                 parsed->version, path.string(), 1)));
  return std::optional<CloudConfig>(std::move(*parsed));
}

Result<CloudConfig, Error> save_cloud_config(const fs::path& path, const CloudConfig& config) {
  CloudConfig tidy = normalize_cloud_config(config);
  if (tidy.version != 1)
    return err(Error(fmt::format("refusing to write cloud storage config version {} (expected {})", tidy.version, 1)));
  std::string bytes;
  try {
    bytes = cloud_config_text(tidy) + "\n";
  } catch (const json::exception& e) {
    return err(caused("encode cloud storage config", e.what()));
  }
  if (auto st = base::atomic_write_file(path, bytes, 0600); !st)
    return err(caused(fmt::format("write cloud storage config {}", path.string()), st.error()));
  base::logger("VEKNative::cloud")
      ->info("cloud: saved storage configuration path={} provider={} enabled={}", base::log_escape(path.string()),
             provider_text(tidy.provider), tidy.enabled);
  return tidy;
}

}  // namespace veknative::cloud
