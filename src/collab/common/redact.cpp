#include "collab/common/redact.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/fixed_texts.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

namespace {

bool is_space_at(std::string_view s, std::size_t i) { return base::unicode_space_at(s, i) != 0; }

// Whether the character ending just before byte `i` is white space (looking back over one UTF-8
// character).
bool space_before(std::string_view s, std::size_t i) {
  if (i == 0) return false;
  std::size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80 && i - start < 4) --start;
  const std::size_t n = base::unicode_space_at(s, start);
  return n != 0 && start + n == i;
}

bool in(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (true) {
    const std::size_t at = text.find(what, i);
    if (at == std::string_view::npos) break;
    out.append(text.substr(i, at - i));
    out.append(with);
    i = at + what.size();
  }
  out.append(text.substr(i));
  return out;
}

bool at_boundary(std::string_view s, std::size_t i) {
  if (i == 0) return true;
  return space_before(s, i) || in(s[i - 1], "\"'(),:;<=>[]`{}");
}

// Absolute paths of three or more parts become "…/" and their last two parts. The token scan
// (back to the token's start, to tell a URL) is bounded by the last token start seen, so the pass
// stays linear.
std::string shorten_paths(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t token_start = 0;  // start of the token the cursor is in
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (i > 0 && (space_before(s, i) || in(s[i - 1], "\"'(<[`"))) token_start = i;
    const bool unix_start = c == '/' && at_boundary(s, i) && i + 1 < s.size() && s[i + 1] != '/' && !is_space_at(s, i + 1);
    const bool windows_start = ascii_letter(c) && i + 2 < s.size() && s[i + 1] == ':' &&
                               (s[i + 2] == '\\' || s[i + 2] == '/') && at_boundary(s, i);
    if (!unix_start && !windows_start) {
      out += c;
      ++i;
      continue;
    }
    if (s.substr(token_start, i - token_start).find("://") != std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && !is_space_at(s, end) && !in(s[end], "\"'()*,;<>[]`{|}")) ++end;
    std::string path(s.substr(i, end - i));
    for (char& ch : path)
      if (ch == '\\') ch = '/';
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if ((path[0] == '/' || ascii_letter(path[0])) && parts.size() >= 3) {
      out.append(base::kEllipsis);
      out += '/';
      out.append(parts[parts.size() - 2]);
      out += '/';
      out.append(parts.back());
    } else {
      out.append(path);
    }
    i = end;
  }
  return out;
}

bool token_char(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

std::string hide_tokens(std::string_view s, std::string_view prefix) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (true) {
    const std::size_t at = s.find(prefix, i);
    if (at == std::string_view::npos) break;
    std::size_t end = at + prefix.size();
    while (end < s.size() && token_char(s[end])) ++end;
    out.append(s.substr(i, at - i));
    if (end - (at + prefix.size()) >= 8) {
      out.append("***");
      i = end;
    } else {
      out.append(prefix);
      i = at + prefix.size();
    }
  }
  out.append(s.substr(i));
  return out;
}

// The label of an opening boundary "-----BEGIN <label>-----" at `at`, when it names a private key.
std::optional<std::string_view> private_key_label(std::string_view s, std::size_t at) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  // Labels are short; looking no further than this keeps the scan linear.
  constexpr std::size_t kMaxLabel = 160;
  const std::size_t from = at + kBegin.size();
  const std::size_t close = s.substr(0, std::min(s.size(), from + kMaxLabel + 5)).find("-----", from);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view label = s.substr(from, close - from);
  if (label.find('\n') != std::string_view::npos || label.find('\r') != std::string_view::npos) return std::nullopt;
  constexpr std::string_view kKey = "PRIVATE KEY";
  if (label.size() < kKey.size() || label.substr(label.size() - kKey.size()) != kKey) return std::nullopt;
  return label;
}

std::string hide_private_keys(std::string_view s) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::size_t search = 0;
  while (true) {
    const std::size_t at = s.find(kBegin, search);
    if (at == std::string_view::npos) break;
    const auto label = private_key_label(s, at);
    if (!label) {
      search = at + 1;
      continue;
    }
    out.append(s.substr(i, at - i));
    out.append("*** PRIVATE KEY ***");
    std::string closing = "-----END ";
    closing.append(*label);
    closing.append("-----");
    const std::size_t body = at + kBegin.size() + label->size() + 5;
    const std::size_t end = s.find(closing, body);
    i = end == std::string_view::npos ? s.size() : end + closing.size();
    search = i;
  }
  out.append(s.substr(i));
  return out;
}

std::string folder_text(const std::filesystem::path& p) {
  std::string t = base::utf8_lossy(p.string());
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t;
}

bool env_name_start(char c) { return ascii_letter(c) || c == '_'; }
bool env_name_char(char c) { return env_name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The line with the value of a settings line hidden; other lines as they are.
void append_env_line(std::string& out, std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (line.substr(i).starts_with("export") && i + 6 < line.size() && blank(line[i + 6])) {
    i += 6;
    while (i < line.size() && blank(line[i])) ++i;
  }
  if (i >= line.size() || !env_name_start(line[i])) {
    out.append(line);
    return;
  }
  while (i < line.size() && env_name_char(line[i])) ++i;
  while (i < line.size() && blank(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') {
    out.append(line);
    return;
  }
  ++i;
  while (i < line.size() && blank(line[i])) ++i;
  std::size_t end = line.size();
  if (end > i && line[end - 1] == '\r') --end;
  out.append(line.substr(0, i));
  if (end > i) out.append("***");
  out.append(line.substr(end));
}

}  // namespace

bool is_env_file_name(std::string_view name) {
  const std::string n = base::ascii_lower(name);
  return n == ".env" || n == ".envrc" || n.starts_with(".env.") || (n.size() > 4 && n.ends_with(".env"));
}

std::string hide_env_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    append_env_line(out, text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string redact_file_text(const std::vector<PathLabel>& labels, std::string_view file_name, std::string_view text) {
  if (is_env_file_name(file_name)) return redact_secrets(labels, hide_env_values(text));
  return redact_secrets(labels, text);
}

const std::vector<std::string_view>& redacted_token_prefixes() {
  static const std::vector<std::string_view> prefixes = {"sk-", "ghp_", "github_pat_", "AKIA"};
  return prefixes;
}

std::vector<PathLabel> redaction_labels(const std::filesystem::path& room_folder,
                                        const std::filesystem::path& home_folder) {
  std::vector<PathLabel> out;
  for (auto [path, label] : {std::pair{&room_folder, fixed_texts::kRoomFolderLabel}, std::pair{&home_folder, std::string_view("~")}}) {
    std::string t = folder_text(*path);
    if (t.size() > 1) out.push_back({std::move(t), std::string(label)});
  }
  return out;
}

std::filesystem::path redaction_home_folder() {
  for (const char* name : {"HOME", "USERPROFILE"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/";
}

std::string redact_secrets(const std::vector<PathLabel>& labels, std::string_view text) {
  // Private keys go before the tokens: a token run may reach into a key's opening line ("-" is a
  // token character), and hiding it first would leave the key's body without its boundary. The
  // other passes shorten text and can bring an opening line together (a shortened path inside
  // it, a hidden token that took a closing line's hyphens), so keys are looked for after each.
  std::string s = hide_private_keys(text);
  for (const auto& l : labels)
    if (!l.path.empty()) s = replace_all(s, l.path, l.label);
  s = hide_private_keys(shorten_paths(s));
  for (std::string_view prefix : redacted_token_prefixes()) s = hide_tokens(s, prefix);
  return hide_private_keys(s);
}

}  // namespace veknative::collab
