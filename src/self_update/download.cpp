#include "self_update/download.hpp"

#include <map>
#include <mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "base/export_files.hpp"
#include "base/http_status.hpp"
#include "base/text.hpp"
#include "net/http_client.hpp"
#include "runtime/sha256.hpp"

namespace veknative::self_update {

namespace fs = std::filesystem;

namespace {

std::mutex g_digest_mutex;
std::map<std::string, ExpectedInstaller>& digest_table() {  // guarded by g_digest_mutex
  static std::map<std::string, ExpectedInstaller> table;
  return table;
}
std::map<fs::path, std::string>& verified_table() {  // guarded by g_digest_mutex
  static std::map<fs::path, std::string> table;
  return table;
}

std::string sys_text(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

constexpr std::string_view kNoDigestText =
    "the release carries no valid sha256 digest, so its installer is not downloaded here; open its download page "
    "instead";

// The refusals of a body that is not the release's: shorter than the release's length, cut off
// past it (the HTTP client's text for a body over its limit), and the digest check's own text
// (runtime::verify_file_sha256).
constexpr std::string_view kLengthMismatch = "read installer body: expected ";
constexpr std::string_view kPastTheLength = "read installer body: the response is larger than ";
constexpr std::string_view kDigestMismatch = "installer checksum mismatch (";

}  // namespace

void remember_release_digest(const ManifestRelease& release) {
  if (!release.sha256) return;
  std::string url(base::trim_unicode(release.download_url));
  if (url.empty()) return;
  std::string digest = base::ascii_lower(*release.sha256);
  if (!is_sha256_hex(digest)) return;
  std::lock_guard lock(g_digest_mutex);
  digest_table()[std::move(url)] = ExpectedInstaller{std::move(digest), release.size};
}

std::optional<ExpectedInstaller> expected_installer_for(std::string_view download_url) {
  std::string url(base::trim_unicode(download_url));
  std::lock_guard lock(g_digest_mutex);
  auto it = digest_table().find(url);
  if (it == digest_table().end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> release_digest_for(std::string_view download_url) {
  auto expected = expected_installer_for(download_url);
  if (!expected) return std::nullopt;
  return std::move(expected->sha256);
}

void remember_verified_installer(const fs::path& installer, std::string sha256) {
  std::lock_guard lock(g_digest_mutex);
  verified_table()[installer.lexically_normal()] = base::ascii_lower(sha256);
}

std::optional<std::string> verified_installer_digest(const fs::path& installer) {
  std::lock_guard lock(g_digest_mutex);
  auto it = verified_table().find(installer.lexically_normal());
  if (it == verified_table().end()) return std::nullopt;
  return it->second;
}

std::string sanitize_file_stem(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (base::ascii_alnum(c) || c == '-' || c == '.' || c == '_') {
      out += c;
      ++i;
      continue;
    }
    // One character replaced (a whole UTF-8 sequence counts as one).
    auto b = static_cast<unsigned char>(c);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    i += std::min(n, text.size() - i);
    if (out.empty() || out.back() != '_') out += '_';
  }
  std::size_t a = 0, z = out.size();
  auto edge = [](char c) { return c == '.' || c == '_' || c == ' '; };
  while (a < z && edge(out[a])) ++a;
  while (z > a && edge(out[z - 1])) --z;
  return out.substr(a, z - a);
}

std::string_view default_installer_extension(UpdatePlatform platform) {
  switch (platform) {
    case UpdatePlatform::Macos: return "dmg";
    case UpdatePlatform::Windows: return "exe";
    case UpdatePlatform::Linux: return "AppImage";
  }
  return "AppImage";
}

std::pair<std::string, std::string> installer_file_name(std::string_view url_path, std::string_view version,
                                                        UpdatePlatform platform) {
  auto slash = url_path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? url_path : url_path.substr(slash + 1);
  std::string stem(segment);
  std::string ext(default_installer_extension(platform));
  if (auto dot = segment.rfind('.'); dot != std::string_view::npos) {
    std::string_view after = segment.substr(dot + 1);
    if (!after.empty() && after.size() <= 12 && std::all_of(after.begin(), after.end(), base::ascii_alnum)) {
      stem = std::string(segment.substr(0, dot));
      ext = std::string(after);
    }
  }
  stem = sanitize_file_stem(stem);
  if (stem.empty()) stem = fmt::format("VEKNative_{}_{}", sanitize_file_stem(version), platform_text(platform));
  return {stem, ext};
}

fs::path installer_download_path(const fs::path& folder, std::string_view stem, std::string_view extension) {
  return base::unique_file_path(folder, stem, extension);
}

std::string quote_for_cmd(const fs::path& path) {
  std::string text = path.string();
  std::erase(text, '"');
  return "\"" + text + "\"";
}

Result<fs::path, std::string> download_installer(const InstallerDownload& request,
                                                 const std::function<void(const InstallerProgress&)>& progress) {
  const fs::path folder = request.folder.value_or(base::downloads_dir());
  const std::string url(base::trim_unicode(request.download_url));
  if (url.empty()) return err(std::string("the release record has no download URL"));
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) {
    std::string reason = !parsed ? parsed.error().message() : std::string("the URL has no host");
    return err(fmt::format("invalid download URL: {}", reason));
  }
  const std::string scheme = base::ascii_lower(parsed->scheme());
  if (scheme != "http" && scheme != "https")
    return err(fmt::format("download URL must be http(s), got {}", base::quoted_debug(scheme)));
  if (scheme == "http" && !is_loopback_host(parsed->encoded_host()))
    return err(std::string("download URL must use https (plain http only for a loopback host)"));
  // Looked up by the URL as the release recorded it, never by where a redirect leads. Without a
  // digest nothing proves the file is the release's, so it is never fetched to be run.
  const std::optional<ExpectedInstaller> expected = expected_installer_for(url);
  if (!expected) return err(std::string(kNoDigestText));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(fmt::format("create {}: {}", folder.string(), sys_text(ec)));
  auto [stem, ext] = installer_file_name(parsed->encoded_path(), request.version, request.platform);
  const fs::path target = installer_download_path(folder, stem, ext);

  net::HttpClientOptions options;
  options.user_agent = update_user_agent(request.platform);
  options.ca_file = request.ca_file;
  net::HttpClient client(std::move(options));
  net::HttpCall call;
  call.connect_timeout = std::chrono::seconds(10);
  call.low_speed_bytes = 1;
  call.low_speed_time = request.stall_limit;
  call.redirects = net::Redirects::Any;
  call.max_redirects = kMaxRedirects;
  call.redirect_check = refuse_insecure_redirect;
  call.max_body = expected->size;  // a body past the release's size is cut off at once
  call.abort = request.abort;
  net::HttpRequest req;
  req.url = std::string(parsed->buffer());
  auto on_progress = [&](const net::TransferProgress& p) {
    if (progress) progress(InstallerProgress{p.total, p.received});
  };
  auto res = client.download(req, target, call, on_progress);
  if (!res) {
    const auto& e = res.error();
    if (e.kind == net::HttpError::Kind::File) return err(e.text);
    if (e.got_status) return err(fmt::format("read installer body: {}", e.text));
    return err(fmt::format("GET installer: {}", e.text));
  }
  if (res->status < 200 || res->status > 299) {
    return err(
        fmt::format("installer download failed with HTTP {} {}", res->status, base::http_reason_phrase(res->status)));
  }
  const auto refuse = [&](std::string text) -> Result<fs::path, std::string> {
    fs::remove(target, ec);
    return err(std::move(text));
  };
  if (!res->framed)
    return refuse(
        "read installer body: the server did not announce the body's end (no Content-Length or chunked coding)");
  if (expected->size) {
    const std::uintmax_t got = fs::file_size(target, ec);
    if (ec) return refuse(fmt::format("read {}: {}", target.string(), sys_text(ec)));
    if (got != *expected->size) return refuse(fmt::format("{}{} bytes, got {}", kLengthMismatch, *expected->size, got));
  }
  if (auto ok = runtime::verify_file_sha256(target, expected->sha256); !ok) return refuse(ok.error());
  remember_verified_installer(target, expected->sha256);
  return target;
}

bool installer_not_the_release(std::string_view error) {
  return error.starts_with(kLengthMismatch) || error.starts_with(kPastTheLength) || error.starts_with(kDigestMismatch);
}

}  // namespace veknative::self_update
