#include "model/autolink.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::model {

namespace {

bool starts_with_ci(std::string_view s, std::size_t pos, std::string_view prefix) {
  if (s.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::size_t leading_spaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

std::size_t run_length(std::string_view s, std::size_t pos, char c) {
  std::size_t n = 0;
  while (pos + n < s.size() && s[pos + n] == c) ++n;
  return n;
}

// Characters that end an address (besides white space).
bool ends_address(char32_t c) {
  static constexpr std::array<char32_t, 23> kStops = {U'"',  U'\'', U'<',  U'>',  U'`',  U'|',  U'！', U'（',
                                                      U'）', U'，', U'：', U'；', U'？', U'、', U'。', U'《',
                                                      U'》', U'「', U'」', U'『', U'』', U'【', U'】'};
  return base::is_unicode_white_space(c) || std::find(kStops.begin(), kStops.end(), c) != kStops.end();
}

bool trailing_trimmable(char32_t c) {
  static constexpr std::array<char32_t, 17> kTrim = {U'.', U',',  U':',  U';',  U'!',  U'?',  U'*',  U'_', U'~',
                                                     U'…', U'、', U'。', U'！', U'，', U'：', U'；', U'？'};
  return std::find(kTrim.begin(), kTrim.end(), c) != kTrim.end();
}

// Byte offset of the start of the last character of a non-empty text.
std::size_t last_char_start(std::string_view s) {
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

struct Fence {
  char ch = 0;
  std::size_t len = 0;
};

// Processes one line outside fences; appends to `out` and reports whether an address was wrapped.
bool process_line(std::string_view line, std::string& out) {
  bool wrapped = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '<') {
      const auto gt = line.find('>', i + 1);
      if (gt != std::string_view::npos) {
        out.append(line.substr(i, gt + 1 - i));
        i = gt + 1;
      } else {
        out.push_back(c);
        ++i;
      }
      continue;
    }
    if (c == '\\') {
      if (i + 1 < line.size()) {
        std::size_t next = i + 1;
        base::utf8_next(line, next);
        out.append(line.substr(i, next - i));
        i = next;
      } else {
        out.push_back(c);
        ++i;
      }
      continue;
    }
    if (c == '`') {
      const std::size_t m = run_length(line, i, '`');
      std::size_t j = i + m;
      std::size_t close = std::string_view::npos;
      while (j < line.size()) {
        if (line[j] == '`') {
          const std::size_t r = run_length(line, j, '`');
          if (r == m) {
            close = j;
            break;
          }
          j += r;
        } else {
          ++j;
        }
      }
      if (close != std::string_view::npos) {
        out.append(line.substr(i, close + m - i));
        i = close + m;
      } else {
        out.append(line.substr(i, m));
        i += m;
      }
      continue;
    }
    if (c == '[') {
      const auto rel = find_matching_close(line.substr(i), '[', ']');
      if (rel) {
        const std::size_t close = i + *rel;
        if (close + 1 < line.size() && (line[close + 1] == '(' || line[close + 1] == '[')) {
          const char open2 = line[close + 1];
          const char close2 = open2 == '(' ? ')' : ']';
          const auto rel2 = find_matching_close(line.substr(close + 1), open2, close2);
          if (rel2) {
            const std::size_t end = close + 1 + *rel2;
            out.append(line.substr(i, end + 1 - i));
            i = end + 1;
            continue;
          }
        }
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == 'h' || c == 'H') {
      std::size_t scheme = 0;
      if (starts_with_ci(line, i, "https://")) {
        scheme = 8;
      } else if (starts_with_ci(line, i, "http://")) {
        scheme = 7;
      }
      bool boundary_ok = true;
      if (scheme && i > 0) {
        const char p = line[i - 1];
        if (base::ascii_alnum(p) || std::strchr("#%&+-./:=@_", p) != nullptr) boundary_ok = false;
      }
      if (scheme && boundary_ok) {
        std::size_t end = i;
        while (end < line.size()) {
          std::size_t next = end;
          const char32_t ch = base::utf8_next(line, next);
          if (ends_address(ch)) break;
          end = next;
        }
        std::string_view addr = line.substr(i, end - i);
        while (!addr.empty()) {
          const std::size_t last = last_char_start(addr);
          std::size_t tmp = last;
          const char32_t ch = base::utf8_next(addr, tmp);
          bool trim = trailing_trimmable(ch);
          if (!trim && (ch == ')' || ch == ']' || ch == '}')) {
            const char close = static_cast<char>(ch);
            const char open = close == ')' ? '(' : close == ']' ? '[' : '{';
            trim = brackets_unbalanced(addr, open, close);
          }
          if (!trim) break;
          addr = addr.substr(0, last);
        }
        if (addr.size() > scheme) {
          out.push_back('<');
          out.append(addr);
          out.push_back('>');
          i += addr.size();
          wrapped = true;
          continue;
        }
      }
      out.push_back(c);
      ++i;
      continue;
    }
    // Copy one whole character so that multi-byte sequences are never split.
    std::size_t next = i;
    base::utf8_next(line, next);
    out.append(line.substr(i, next - i));
    i = next;
  }
  return wrapped;
}

}  // namespace

bool brackets_unbalanced(std::string_view text, char open, char close) {
  return std::count(text.begin(), text.end(), open) < std::count(text.begin(), text.end(), close);
}

std::optional<std::size_t> find_matching_close(std::string_view text, char open, char close) {
  if (text.empty() || text.front() != open) return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) return i;
    }
  }
  return std::nullopt;
}

std::string autolink_bare_urls(std::string text) {
  const std::string_view src = text;
  // Cheap pre-check: no "://" means no address, and the input goes back untouched.
  if (src.find("://") == std::string_view::npos) return text;

  std::string out;
  out.reserve(src.size() + 16);
  bool any = false;
  Fence fence;  // ch == 0 while outside any fence
  std::size_t pos = 0;
  while (pos < src.size()) {
    const std::size_t nl = src.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? src.size() : nl + 1;
    std::string_view full = src.substr(pos, end - pos);
    std::string_view content = full;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) {
      content.remove_suffix(1);
    }
    const std::string_view ending = full.substr(content.size());
    const std::size_t indent = leading_spaces(content);
    if (fence.ch != 0) {
      if (!content.empty() && indent <= 3) {
        const std::size_t run = run_length(content, indent, fence.ch);
        if (run >= fence.len) {
          const std::string_view after = content.substr(indent + run);
          if (after.find_first_not_of(" \t") == std::string_view::npos) fence = Fence{};
        }
      }
      out.append(full);
    } else {
      bool opens = false;
      if (indent <= 3 && indent < content.size()) {
        const char ch = content[indent];
        if (ch == '`' || ch == '~') {
          const std::size_t run = run_length(content, indent, ch);
          if (run >= 3) {
            const std::string_view info = content.substr(indent + run);
            if (ch == '~' || info.find('`') == std::string_view::npos) {
              opens = true;
              fence = Fence{ch, run};
            }
          }
        }
      }
      if (opens) {
        out.append(full);
      } else {
        any |= process_line(content, out);
        out.append(ending);
      }
    }
    pos = end;
  }
  if (!any) return text;
  return out;
}

}  // namespace veknative::model
