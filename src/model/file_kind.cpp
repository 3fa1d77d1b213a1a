#include "model/file_kind.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.hpp"

namespace veknative::model {

namespace {

using base::ascii_lower;

bool ends_with_any(std::string_view lower, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return lower.ends_with(s); });
}

constexpr std::array<std::string_view, 78> kBinaryExtensions = {
    "pdf",  "doc",  "docx",  "xls",  "xlsx", "ppt", "pptx", "odt",   "ods",    "odp",     "epub",     "mobi", "zip",
    "tar",  "gz",   "tgz",   "bz2",  "xz",   "zst", "7z",   "rar",   "cab",    "iso",     "img",      "dmg",  "deb",
    "rpm",  "apk",  "aab",   "snap", "msi",  "pkg", "whl",  "nupkg", "bin",    "exe",     "dll",      "so",   "dylib",
    "wasm", "jar",  "class", "o",    "obj",  "a",   "lib",  "pdb",   "pyc",    "pyo",     "keystore", "jks",  "p12",
    "pfx",  "woff", "woff2", "ttf",  "otf",  "ico", "psd",  "ai",    "mp3",    "m4a",     "aac",      "ogg",  "flac",
    "wav",  "mp4",  "mov",   "webm", "avi",  "mkv", "flv",  "wmv",   "sqlite", "sqlite3", "db",       "pak",  "pcap"};

}  // namespace

PreviewKind preview_kind_for_path(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return PreviewKind::Text;
  const std::string ext = ascii_lower(name.substr(dot + 1));
  if (ext == "md" || ext == "markdown") return PreviewKind::Markdown;
  if (ext == "html" || ext == "htm") return PreviewKind::Html;
  if (ext == "svg") return PreviewKind::Svg;
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp" || ext == "bmp") {
    return PreviewKind::Image;
  }
  if (std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), ext) != kBinaryExtensions.end()) {
    return PreviewKind::Binary;
  }
  return PreviewKind::Text;
}

bool is_image_path(std::string_view path) {
  if (path.size() <= 3) return false;
  return ends_with_any(ascii_lower(path), {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"});
}

bool is_markdown_path(std::string_view path) { return ends_with_any(ascii_lower(path), {".md", ".markdown"}); }

bool is_not_text_error(std::string_view code, std::string_view message) {
  return code == "workspace-file/not-text" || message.find("not UTF-8 text") != std::string_view::npos;
}

bool looks_binary(std::string_view text) {
  const std::string_view probe = text.substr(0, 8192);
  if (probe.find('\0') != std::string_view::npos) return true;
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t replaced = 0;
  for (std::size_t at = probe.find(kReplacement); at != std::string_view::npos; at = probe.find(kReplacement, at + 3))
    ++replaced;
  return replaced >= 4 && replaced * 3 * 10 >= probe.size();
}

}  // namespace veknative::model
