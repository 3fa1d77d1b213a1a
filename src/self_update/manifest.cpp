#include "self_update/manifest.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "self_update/text.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::self_update {

using nlohmann::json;

std::string_view mode_text(ReleaseMode mode) {
  switch (mode) {
    case ReleaseMode::Notify: return "notify";
    case ReleaseMode::Voluntary: return "voluntary";
    case ReleaseMode::Force: return "force";
  }
  return "voluntary";
}

std::optional<std::vector<std::uint64_t>> parse_release_version(std::string_view text) {
  std::string_view t = base::trim_unicode(text);
  if (t.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = t.find('.', start);
    std::string_view part = t.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::uint64_t v = 0;
    std::size_t digits = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return std::nullopt;
      v = v * 10 + d;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    parts.push_back(v);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse_release_version(a);
  auto pb = parse_release_version(b);
  if (!pa || !pb) return std::strong_ordering::equal;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t x = i < pa->size() ? (*pa)[i] : 0;
    std::uint64_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

ReleaseMode parse_release_mode(std::string_view text) {
  std::string m = base::ascii_lower(base::trim_unicode(text));
  if (m == "notify") return ReleaseMode::Notify;
  if (m == "force") return ReleaseMode::Force;
  return ReleaseMode::Voluntary;
}

bool check_download_url(std::string_view text) {
  auto u = boost::urls::parse_uri(text);
  if (!u || !u->has_authority() || u->encoded_host().empty()) return false;
  const std::string scheme = base::ascii_lower(u->scheme());
  if (scheme == "https") return true;
  return scheme == "http" && is_loopback_host(u->encoded_host());
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

Result<std::string, UpdateError> manifest_request_url(const UpdateSettings& settings, std::uint64_t unix_seconds) {
  VEK_TRY_OR(std::string resolved, resolve_manifest_url(settings), [](UpdateError e) { return err(std::move(e)); });
  VEK_TRY_OR(std::string checked, parse_service_url(resolved, "update manifest URL"),
             [](UpdateError e) { return err(std::move(e)); });
  boost::urls::url u(checked);
  std::string query(u.encoded_query());
  if (!u.has_query() || query.empty()) {
    query = "t=" + std::to_string(unix_seconds);
  } else {
    query += "&t=" + std::to_string(unix_seconds);
  }
  u.set_encoded_query(query);
  return std::string(u.buffer());
}

namespace {

using vek::wire::json_member;
using vek::wire::json_optional_string;

bool is_integer_one(const json* v) {
  if (v == nullptr) return false;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() == 1;
  if (v->is_number_integer()) return v->get<std::int64_t>() == 1;
  return false;
}

}  // namespace

Result<std::optional<ManifestRelease>, UpdateError> read_manifest_release(int status, std::string_view body,
                                                                          const UpdateSettings& settings) {
  using Out = std::optional<ManifestRelease>;
  if (status < 200 || status > 299)
    return err(UpdateError::network(fmt::format("manifest request failed with HTTP {}", status)));
  json root;
  try {
    root = json::parse(body);
  } catch (const json::exception& e) {
    return err(UpdateError::invalid(fmt::format("invalid manifest JSON: {}", json_reason(e))));
  }
  if (!root.is_object()) return Out{};
  if (!is_integer_one(json_member(root, "schema"))) return Out{};
  auto app = json_optional_string(root, "app");
  if (!app || base::trim_unicode(*app) != kAppId) return Out{};
  auto channel = json_optional_string(root, "channel");
  if (!channel || base::trim_unicode(*channel) != settings.channel) return Out{};
  const json* platforms = json_member(root, "platforms");
  if (platforms == nullptr || !platforms->is_object()) return Out{};
  const json* entry = json_member(*platforms, platform_text(settings.platform));
  if (entry == nullptr || !entry->is_object()) return Out{};
  const json& r = *entry;

  auto version = json_optional_string(r, "version");
  if (!version) return Out{};
  std::string v(base::trim_unicode(*version));
  if (!parse_release_version(v)) return Out{};
  if (compare_versions(settings.current_version, v) != std::strong_ordering::less) return Out{};
  auto url = json_optional_string(r, "download_url");
  if (!url) return Out{};
  std::string download(base::trim_unicode(*url));
  if (!check_download_url(download)) return Out{};

  std::optional<ReleaseMode> mode;
  if (auto m = json_optional_string(r, "mode")) mode = parse_release_mode(*m);
  bool below_min = false;
  if (auto min = json_optional_string(r, "min_version"); min && parse_release_version(*min))
    below_min = compare_versions(settings.current_version, *min) == std::strong_ordering::less;

  ManifestRelease rel;
  rel.version = std::move(v);
  rel.download_url = std::move(download);
  rel.mode = (mode == ReleaseMode::Force || below_min) ? ReleaseMode::Force : mode.value_or(ReleaseMode::Voluntary);
  if (auto id = json_optional_string(r, "version_id")) rel.version_id = std::string(base::trim_unicode(*id));
  if (auto log = json_optional_string(r, "changelog")) rel.changelog = changelog_text(*log);
  if (auto sha = json_optional_string(r, "sha256")) {
    std::string s = base::ascii_lower(base::trim_unicode(*sha));
    if (is_sha256_hex(s)) rel.sha256 = std::move(s);
  }
  if (const json* size = json_member(r, "size"); size != nullptr) {
    if (size->is_number_unsigned()) rel.size = size->get<std::uint64_t>();
  }
  if (const json* at = json_member(r, "published_at"); at != nullptr) {
    if (at->is_number_unsigned()) {
      if (at->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) rel.published_at = at->get<std::int64_t>();
    } else if (at->is_number_integer()) {
      rel.published_at = at->get<std::int64_t>();
    }
  }
  return Out{std::move(rel)};
}

}  // namespace veknative::self_update
