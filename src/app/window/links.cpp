// What a clicked link, a pasted text or a markdown image reference names; the terminal size; the
// message a menu-bar command stands for (the features register their entries).
#include <algorithm>
#include <system_error>

#include <boost/url/parse.hpp>

#include "app/core/entries.hpp"
#include "app/kit/input.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "model/autolink.hpp"
#include "model/file_kind.hpp"
#include "platform/open_url.hpp"
#include "toolkit/runtime/clipboard.hpp"

namespace veknative::app {

namespace {

using base::ascii_lower;
using base::trim_ascii;

bool drive_letter_form(std::string_view s) { return s.size() >= 2 && s[1] == ':'; }

// Percent-escapes decoded; bytes that do not form UTF-8 become U+FFFD.
std::string decode_percent_lossy(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string raw;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      raw += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      raw += s[i];
    }
  }
  return base::utf8_lossy(raw);
}

// The local path of a file URL: only an empty host or "localhost" names this computer.
std::optional<std::string> file_url_path(const boost::urls::url_view& url) {
  std::string host(url.encoded_host().data(), url.encoded_host().size());
  if (!host.empty() && ascii_lower(host) != "localhost") return std::nullopt;
  std::string_view path(url.encoded_path().data(), url.encoded_path().size());
  if (path.empty()) return std::nullopt;
  std::string decoded = decode_percent_lossy(path);
  // "/C:/work" is a Windows drive path.
  if (decoded.size() >= 3 && decoded[0] == '/' && drive_letter_form(decoded.substr(1))) decoded.erase(0, 1);
  return decoded;
}

// A relative reference joined to the base folder; absolute and drive paths and URLs unchanged.
std::string join_to_base(std::string_view text, const std::optional<std::string>& base) {
  if (text.starts_with("/") || text.find("://") != std::string_view::npos || drive_letter_form(text))
    return std::string(text);
  if (!base || base->empty()) return std::string(text);
  std::string_view rest = text;
  if (rest.starts_with("./")) rest.remove_prefix(2);
  std::string b = *base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + "/" + std::string(rest);
}

bool is_web_address(std::string_view link) { return platform::is_http_url(trim_ascii(link)); }

}  // namespace

std::optional<std::string> TextClipboard::write_text(const std::string& text) {
  toolkit::clipboard::write_text(text);
  return std::nullopt;
}

LinkTarget resolve_link_target(std::string_view link, const std::optional<std::string>& base) {
  std::string_view text = trim_ascii(link);
  auto web_check = [&]() -> LinkTarget {
    if (is_web_address(link)) return WebAddress{std::string(trim_ascii(link))};
    return std::monostate{};
  };
  if (text.empty() || text.starts_with("#")) return web_check();
  std::string owned(text);
  if (auto parsed = boost::urls::parse_absolute_uri(owned); parsed) {
    if (ascii_lower(std::string_view(parsed->scheme().data(), parsed->scheme().size())) == "file") {
      if (auto path = file_url_path(*parsed)) return LocalPath{*path};
    }
    return web_check();
  }
  std::string_view rest = text;
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  if (rest.empty()) return web_check();
  return LocalPath{join_to_base(rest, base)};
}

std::optional<std::string> resolve_pasted_path(std::string_view line, const std::optional<std::string>& base,
                                               const std::optional<std::string>& home) {
  if (line.size() >= 7 && ascii_lower(line.substr(0, 7)) == "file://") {
    std::string owned(line);
    auto parsed = boost::urls::parse_absolute_uri(owned);
    if (!parsed) return std::nullopt;
    return file_url_path(*parsed);
  }
  if (line.find("://") != std::string_view::npos) return std::nullopt;
  std::string path(line);
  if ((line.starts_with("~/") || line.starts_with("~\\")) && home) {
    path = (std::filesystem::path(*home) / std::string(line.substr(2))).string();
  }
  if (std::filesystem::path(path).is_absolute() || path.starts_with("/") || drive_letter_form(path)) return path;
  if (base && !base->empty()) return (std::filesystem::path(*base) / path).string();
  return path;
}

std::optional<std::vector<std::filesystem::path>> pasted_path_lines(std::string_view text,
                                                                    const std::optional<std::string>& base,
                                                                    const std::optional<std::string>& home) {
  std::vector<std::filesystem::path> paths;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_ascii(line);
    while (!line.empty() && (line.front() == '"' || line.front() == '\'')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '"' || line.back() == '\'')) line.remove_suffix(1);
    if (!line.empty()) {
      auto path = resolve_pasted_path(line, base, home);
      if (!path) return std::nullopt;
      paths.emplace_back(*path);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::filesystem::path>> pasted_file_paths(std::string_view text,
                                                                    const std::optional<std::string>& base,
                                                                    const std::optional<std::string>& home) {
  auto paths = pasted_path_lines(text, base, home);
  if (!paths) return std::nullopt;
  for (const auto& path : *paths) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  }
  return paths;
}

std::optional<std::vector<std::filesystem::path>> pasted_image_paths(std::string_view text,
                                                                     const std::optional<std::string>& base,
                                                                     const std::optional<std::string>& home) {
  auto files = pasted_file_paths(text, base, home);
  if (!files) return std::nullopt;
  for (const auto& f : *files)
    if (!model::is_image_path(f.filename().string())) return std::nullopt;
  return files;
}

void collect_markdown_images(const std::vector<toolkit::markdown::Item>& blocks, std::vector<std::string>& out) {
  using Kind = toolkit::markdown::Item::Kind;
  for (const auto& item : blocks) {
    if (item.kind == Kind::Image) {
      out.push_back(item.url);
      continue;
    }
    collect_markdown_images(item.children, out);
    for (const auto& entry : item.entries) collect_markdown_images(entry.blocks, out);
  }
}

std::uint64_t reply_text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

namespace {
bool seq_before(const ParsedReplies::value_type& a, const ParsedReplies::value_type& b) { return a.first < b.first; }
}  // namespace

ParsedReplies::iterator ParsedReplies::find(std::uint64_t seq) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), value_type{seq, {}}, seq_before);
  return it != entries_.end() && it->first == seq ? it : entries_.end();
}

ParsedReplies::const_iterator ParsedReplies::find(std::uint64_t seq) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), value_type{seq, {}}, seq_before);
  return it != entries_.end() && it->first == seq ? it : entries_.end();
}

CachedMarkdown& ParsedReplies::operator[](std::uint64_t seq) {
  if (entries_.empty() || entries_.back().first < seq) return entries_.emplace_back(seq, CachedMarkdown{}).second;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), value_type{seq, {}}, seq_before);
  if (it == entries_.end() || it->first != seq) it = entries_.insert(it, value_type{seq, {}});
  return it->second;
}

void ParsedReplies::add(std::vector<value_type> entries) {
  std::stable_sort(entries.begin(), entries.end(), seq_before);
  const auto held = static_cast<std::ptrdiff_t>(entries_.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;  // the last counts
    auto it = std::lower_bound(entries_.begin(), entries_.begin() + held, entries[i], seq_before);
    if (it != entries_.begin() + held && it->first == entries[i].first)
      it->second = std::move(entries[i].second);
    else
      entries_.push_back(std::move(entries[i]));
  }
  std::inplace_merge(entries_.begin(), entries_.begin() + held, entries_.end(), seq_before);
}

CachedMarkdown parse_reply_markdown(std::string_view text) {
  CachedMarkdown entry{{}, text.size(), reply_text_hash(text)};
  // Every markdown image, inline or by reference, is written "![": a reply without one links
  // none and needs no parse (most replies; a long one takes some tens of microseconds).
  if (text.find("![") == std::string_view::npos) return entry;
  const auto document = toolkit::markdown::parse(model::autolink_bare_urls(std::string(text)));
  std::vector<std::string> images;
  collect_markdown_images(*document, images);
  entry.images = std::move(images);
  return entry;
}

std::optional<std::string> resolve_markdown_image(std::string_view reference, const std::optional<std::string>& base) {
  std::string_view ref = trim_ascii(reference);
  if (ref.empty() || ref.starts_with("#")) return std::nullopt;
  std::string owned(ref);
  std::string path;
  // "C:\\img\\b.jpg" would parse as a URL of the scheme "c".
  std::optional<boost::urls::url_view> parsed;
  if (!drive_letter_form(ref)) {
    if (auto r = boost::urls::parse_absolute_uri(owned)) parsed = *r;
  }
  if (!parsed) {
    path = join_to_base(ref, base);
  } else {
    if (ascii_lower(std::string_view(parsed->scheme().data(), parsed->scheme().size())) != "file") return std::nullopt;
    auto local = file_url_path(*parsed);
    if (!local) return std::nullopt;
    path = *local;
  }
  path = path.substr(0, path.find_first_of("?#"));
  path = std::string(trim_ascii(path));
  if (path.empty() || !model::is_image_path(path)) return std::nullopt;
  return path;
}

std::optional<Message> menu_command_message(std::uint8_t command) {
  for (const MenuCommand& entry : menu_commands())
    if (entry.command == command && command != kMenuHint) return entry.message();
  return std::nullopt;
}

}  // namespace veknative::app
