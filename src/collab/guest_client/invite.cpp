#include "collab/guest_client/invite.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/params_view.hpp>
#include <boost/url/url.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

namespace urls = boost::urls;

namespace {

constexpr int kMaxUnwraps = 3;

bool is_special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The URL of an absolute link as a browser would read it: tabs and line breaks dropped, bytes a
// URL cannot hold percent-encoded, scheme lower-cased, and for http(s) the host lower-cased, the
// scheme's default port dropped and an empty path made "/".
std::optional<urls::url> parse_absolute(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' || c == '|' ||
        c == '\\' || c == '^') {
      cleaned.push_back('%');
      cleaned.push_back(kHex[c >> 4]);
      cleaned.push_back(kHex[c & 0xf]);
    } else {
      cleaned.push_back(static_cast<char>(c));
    }
  }
  auto parsed = urls::parse_uri(cleaned);
  if (!parsed) return std::nullopt;
  urls::url u(*parsed);
  u.normalize_scheme();
  if (is_special(u.scheme())) {
    if (!u.has_authority() || u.encoded_host().empty()) return std::nullopt;
    u.set_encoded_host(base::ascii_lower(u.encoded_host()));
    if (u.has_port() && (u.port().empty() || (u.scheme() == "http" && u.port() == "80") ||
                         (u.scheme() == "https" && u.port() == "443")))
      u.remove_port();
    if (u.encoded_path().empty()) u.set_encoded_path("/");
  }
  return u;
}

// Boost.URL 1.81's params_view reads a view of a longer buffer past its end: each form is read
// from a copy of its own.
std::optional<std::string> form_value(std::string_view view, std::string_view key) {
  const std::string encoded(view);
  if (!urls::parse_query(encoded)) return std::nullopt;
  urls::encoding_opts opt;
  opt.space_as_plus = true;
  urls::params_view params(encoded, opt);
  for (auto p : params)
    if (p.key == key) return p.has_value ? p.value : std::string();
  return std::nullopt;
}

// The first pair `u` of the fragment, read as a form, whose value is not blank.
std::optional<std::string> fragment_u(const urls::url& u) {
  if (!u.has_fragment()) return std::nullopt;
  const std::string encoded(u.encoded_fragment());
  if (!urls::parse_query(encoded)) return std::nullopt;
  urls::encoding_opts opt;
  opt.space_as_plus = true;
  for (auto p : urls::params_view(encoded, opt))
    if (p.key == "u" && p.has_value && !base::trim_unicode(p.value).empty()) return p.value;
  return std::nullopt;
}

std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The pasted text cleaned: the byte order mark and the zero-width space dropped, the ideographic
// space a space, full-width digits, letters and the common full-width marks their ASCII forms.
// Every other character stays as it is.
std::string clean_invite_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    char32_t cp = base::utf8_next(text, i);
    if (cp == 0xfffd && i == at + 1) {  // a stray byte: kept as it is
      out.push_back(text[at]);
      continue;
    }
    if (cp == 0xfeff || cp == 0x200b) continue;
    if (cp == 0x3000) {
      cp = ' ';
    } else if ((cp >= 0xff10 && cp <= 0xff19) || (cp >= 0xff21 && cp <= 0xff3a) || (cp >= 0xff41 && cp <= 0xff5a)) {
      cp -= 0xfee0;
    } else {
      static constexpr std::pair<char32_t, char> kMarks[] = {
          {0xff01, '!'}, {0xff02, '"'}, {0xff06, '&'}, {0xff07, '\''}, {0xff08, '('}, {0xff09, ')'},
          {0xff0c, ','}, {0xff0d, '-'}, {0xff0e, '.'}, {0xff0f, '/'},  {0xff1a, ':'}, {0xff1b, ';'},
          {0xff1d, '='}, {0xff1f, '?'}, {0xff3b, '['}, {0xff3d, ']'}};
      for (auto [wide, ascii] : kMarks)
        if (cp == wide) cp = static_cast<char32_t>(ascii);
    }
    base::utf8_append(out, cp);
  }
  return out;
}

bool ascii_space(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// Where a link ends: white space, a character beyond ASCII, or a mark no link holds.
bool ends_link(char c) {
  return ascii_space(c) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string_view("\"<>\\`|").find(c) != std::string_view::npos;
}

bool passcode_gap(char c) { return c == ' ' || c == '\t' || c == '-' || c == ':' || c == '=' || c == '_'; }

// The keyword's line past the words that join the keyword to its passcode ("passcode is …",
// "口令是 …"): they are part of the sentence, not of the passcode.
std::string_view past_joining_word(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && passcode_gap(line[i])) ++i;
  for (std::string_view word : {"is", "was", "are", "是", "为", "為"}) {
    if (line.size() - i < word.size() || base::ascii_lower(line.substr(i, word.size())) != word) continue;
    const std::size_t after = i + word.size();
    if (word.front() >= 'a' && after < line.size() && base::ascii_alnum(line[after])) continue;  // "isle…"
    return line.substr(after);
  }
  return line;
}

// The passcode after a keyword, on the keyword's line: past the joining word, its letters and
// digits read across spaces, tabs, the marks - : = _ and a dot between two groups, upper case;
// none unless 4 to 16 of them.
std::optional<std::string> passcode_after(std::string_view keyword_line) {
  return passcode_of(past_joining_word(keyword_line));
}

}  // namespace

std::optional<std::string> passcode_of(std::string_view line) {
  std::string code;
  bool after_blank = false;
  std::size_t last_group = 0;  // the letters and digits of the group before the gap
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (base::ascii_alnum(c)) {
      std::size_t end = i;
      while (end < line.size() && base::ascii_alnum(line[end])) ++end;
      // Groups read out apart join across a blank when they are of one size ("knz6 re49",
      // "K7 M2 QX 9P"); a word of another size goes on with the sentence ("abcd1234 see you").
      if (after_blank && end - i != last_group) break;
      after_blank = false;
      last_group = end - i;
      for (; i < end; ++i)
        code.push_back(line[i] >= 'a' && line[i] <= 'z' ? static_cast<char>(line[i] - 'a' + 'A') : line[i]);
      --i;
    }
    // A dot between two groups ("xvew.2p9y") joins them; any other dot is the sentence's full stop.
    else if (c == '.' && !code.empty() && i + 1 < line.size() && base::ascii_alnum(line[i + 1]))
      continue;
    else if (!passcode_gap(c))
      break;
    else if ((c == ' ' || c == '\t') && !code.empty())
      after_blank = true;
  }
  if (code.size() < 4 || code.size() > 16) return std::nullopt;
  return code;
}

std::optional<std::string> query_value(std::string_view url, std::string_view key) {
  auto u = urls::parse_uri_reference(url);
  if (!u || !u->has_query()) return std::nullopt;
  return form_value(u->encoded_query(), key);
}

std::optional<RoomLink> parse_invite_link(std::string_view text) {
  std::string current(base::trim_unicode(text));
  if (current.empty()) return std::nullopt;
  for (int unwraps = 0;; ++unwraps) {
    auto parsed = parse_absolute(current);
    if (!parsed) return std::nullopt;
    urls::url& u = *parsed;
    std::optional<std::string> inner;
    if (u.scheme() == "veknative" && u.has_authority() && u.encoded_host() == "collab") {
      inner = u.has_query() ? form_value(u.encoded_query(), "u") : std::nullopt;
      if (!inner) return std::nullopt;
    } else if (!is_special(u.scheme())) {
      return std::nullopt;
    } else if (u.encoded_path().ends_with("/j")) {
      auto q = u.has_query() ? form_value(u.encoded_query(), "u") : std::nullopt;
      if (q && !base::trim_unicode(*q).empty())
        inner = std::move(q);
      else
        inner = fragment_u(u);
      if (!inner) return std::nullopt;
    }
    if (inner) {
      if (unwraps == kMaxUnwraps) return std::nullopt;
      current = std::move(*inner);
      continue;
    }
    auto segments = path_segments(u.encoded_path());
    std::optional<std::size_t> slug_at;
    for (std::size_t i = segments.size(); i-- > 1;)
      if (segments[i - 1] == "c") {
        slug_at = i;
        break;
      }
    if (!slug_at) return std::nullopt;
    std::string_view slug = segments[*slug_at];
    std::string_view trimmed_slug = base::trim_unicode(slug);
    if (trimmed_slug.empty()) return std::nullopt;
    auto token = u.has_query() ? form_value(u.encoded_query(), "t") : std::nullopt;
    if (!token) return std::nullopt;
    std::string trimmed_token(base::trim_unicode(*token));
    if (trimmed_token.empty()) return std::nullopt;
    urls::url base = u;
    std::string path = "/";
    for (std::size_t i = 0; i <= *slug_at; ++i) {
      path.append(segments[i]);
      path.push_back('/');
    }
    base.set_encoded_path(path);
    base.remove_query();
    base.remove_fragment();
    return RoomLink{std::string(base.buffer()), std::string(trimmed_slug), std::move(trimmed_token),
                    std::string(u.buffer())};
  }
}

std::string room_base_url(std::string_view url) {
  auto u = parse_absolute(url);
  if (!u || !u->has_authority() || u->encoded_host().empty()) return {};
  std::string out(u->encoded_host_and_port());
  return out;
}

std::string guest_api_url(std::string_view room_base, std::string_view endpoint) {
  auto base = urls::parse_uri(room_base);
  auto ref = urls::parse_relative_ref(endpoint);
  if (!base) return std::string(room_base);
  if (!ref) return std::string(base->buffer());
  urls::url out;
  if (!urls::resolve(*base, *ref, out)) return std::string(base->buffer());
  return std::string(out.buffer());
}

std::optional<RoomLink> saved_room_link(std::string_view room_base, std::string_view slug) {
  auto u = parse_absolute(room_base);
  if (!u) return std::nullopt;
  if (!u->encoded_path().ends_with('/')) u->set_encoded_path(std::string(u->encoded_path()) + "/");
  u->remove_query();
  u->remove_fragment();
  std::string base(u->buffer());
  return RoomLink{base, std::string(slug), {}, base};
}

std::string room_socket_url(std::string_view room_base) {
  auto parsed = urls::parse_uri(room_base);
  if (!parsed) return std::string(room_base);
  urls::url u(*parsed);
  u.set_scheme(u.scheme() == "https" ? "wss" : "ws");
  urls::url out;
  if (!urls::resolve(u, urls::parse_relative_ref("ws").value(), out)) return std::string(u.buffer());
  return std::string(out.buffer());
}

std::optional<PasscodeCandidate> pick_passcode_candidate(std::string_view word, std::optional<PasscodeCandidate> best) {
  if (word.size() < 4 || word.size() > 16) return best;
  if (word.find_first_of("0123456789") == std::string_view::npos) return best;
  std::string upper(word);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::size_t n = upper.size();
  const std::size_t score = n > 8 ? n - 8 : 8 - n;
  if (best && best->score <= score) return best;
  return PasscodeCandidate{score, std::move(upper)};
}

InviteParts parse_invite_text(std::string_view text) {
  const std::string cleaned = clean_invite_text(text);
  const std::string lower = base::ascii_lower(cleaned);
  InviteParts out;
  std::size_t start = std::string::npos;
  for (std::string_view scheme : {"veknative://", "https://", "http://"}) start = std::min(start, lower.find(scheme));
  std::string rest;
  if (start == std::string::npos) {
    rest = cleaned;
  } else {
    std::size_t extent = start;
    while (extent < cleaned.size() && !ends_link(cleaned[extent])) ++extent;
    std::size_t end = extent;
    while (end - start > 1 && std::string_view("!\"'),.:;]}").find(cleaned[end - 1]) != std::string_view::npos) --end;
    out.link = std::string(base::trim_unicode(std::string_view(cleaned).substr(start, end - start)));
    rest = cleaned.substr(0, start) + cleaned.substr(extent);
  }
  // The first occurrence of each keyword, in order, until one is followed by a passcode.
  const std::string rest_lower = base::ascii_lower(rest);
  for (std::string_view keyword : {"口令", "密码", "邀请码", "验证码", "passcode", "pass:"}) {
    const std::size_t at = rest_lower.find(keyword);
    if (at == std::string::npos) continue;
    std::string_view line = std::string_view(rest).substr(at + keyword.size());
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto code = passcode_after(line)) {
      out.passcode = std::move(*code);
      return out;
    }
  }
  // No keyword led to one: the word that looks most like a passcode. A code read out as two groups
  // of four ("knz6 re49", "KNZ6-RE49", "knz6.re49") is one word of eight; of a run of such groups
  // the pair with the most digits is the code ("code knz6 re49" is not "CODEKNZ6").
  std::vector<std::string_view> words;
  std::vector<bool> joins_next;  // the word and the next are two groups of one code
  for (std::size_t i = 0; i < rest.size();) {
    if (!base::ascii_alnum(rest[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < rest.size() && base::ascii_alnum(rest[j])) ++j;
    if (!words.empty() && words.back().size() == 4 && j - i == 4 && rest.data() + i == words.back().data() + 5 &&
        std::string_view(" -.").find(rest[i - 1]) != std::string_view::npos)
      joins_next.back() = true;
    words.push_back(std::string_view(rest).substr(i, j - i));
    joins_next.push_back(false);
    i = j;
  }
  const auto digits = [](std::string_view a, std::string_view b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return std::count_if(a.begin(), a.end(), digit) + std::count_if(b.begin(), b.end(), digit);
  };
  std::optional<PasscodeCandidate> best;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const bool pair = joins_next[k] && !(k + 1 < joins_next.size() && joins_next[k + 1] &&
                                         digits(words[k + 1], words[k + 2]) > digits(words[k], words[k + 1]));
    if (!pair) {
      best = pick_passcode_candidate(words[k], std::move(best));
      continue;
    }
    best = pick_passcode_candidate(std::string(words[k]) + std::string(words[k + 1]), std::move(best));
    ++k;
  }
  if (best) out.passcode = std::move(best->text);
  return out;
}

bool is_collab_invite(const InviteParts& invite) { return parse_invite_link(invite.link).has_value(); }

std::optional<std::string> invite_room_base(const InviteParts& invite) {
  auto parsed = parse_invite_link(invite.link);
  if (!parsed) return std::nullopt;
  return room_base_url(parsed->room_base);
}

std::string masked_passcode(std::string_view passcode) {
  std::string out;
  std::size_t i = 0, shown = 0;
  while (i < passcode.size()) {
    const std::size_t at = i;
    base::utf8_next(passcode, i);
    if (shown++ < 2)
      out.append(passcode.substr(at, i - at));
    else
      out += "\u2022";
  }
  return out;
}

}  // namespace veknative::collab
