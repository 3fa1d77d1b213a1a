#include "collab/common/redact.hpp"
#include "collab/common/redact_scan.hpp"
#include "collab/common/redact_shapes.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/fixed_texts.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

namespace {

using scan::ascii_letter;
using scan::blanks_end;
using scan::in;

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
    const bool unix_start =
        c == '/' && at_boundary(s, i) && i + 1 < s.size() && s[i + 1] != '/' && !is_space_at(s, i + 1);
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

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_letter(c) || ascii_digit(c); }
bool token_char(char c) { return ascii_alnum(c) || c == '_' || c == '-'; }
// base64url, the alphabet of a JSON Web Token's parts.
bool base64url_char(char c) { return token_char(c); }
// The characters of a bearer credential ("b64token" of the HTTP bearer scheme), "=" aside.
bool b64token_char(char c) { return token_char(c) || c == '.' || c == '~' || c == '+' || c == '/'; }
// The alphabet of an AWS secret access key (40 characters of base64).
bool aws_secret_char(char c) { return ascii_alnum(c) || c == '/' || c == '+'; }

std::size_t run_end(std::string_view s, std::size_t i, bool (*keep)(char)) {
  while (i < s.size() && keep(s[i])) ++i;
  return i;
}

bool upper_alnum(char c) { return (c >= 'A' && c <= 'Z') || ascii_digit(c); }
// A SendGrid key's two base64url parts and the dot between them.
bool dotted_token_char(char c) { return token_char(c) || c == '.'; }
// The path of a webhook URL after its fixed start: ids and the secret between slashes.
bool webhook_path_char(char c) { return token_char(c) || c == '/'; }

// A token that begins with a fixed prefix, found anywhere in the text (case-sensitive): the prefix
// and at least `min_body` characters of `body` after it become "***" (the prefix stays where it
// only names the service, as a webhook URL's host and path).
struct PrefixShape {
  std::string_view issuer;  // whose format it is
  std::string_view prefix;
  bool (*body)(char);
  std::size_t min_body;
  bool keep_prefix = false;
};

// Written from the formats their issuers publish. A token of fewer characters than published stays
// (prefixes also begin ordinary words: "npm_config_cache", "hf_hub").
constexpr PrefixShape kPrefixShapes[] = {
    {"OpenAI secret API key", "sk-", token_char, 8},
    {"GitHub classic personal access token", "ghp_", token_char, 8},
    {"GitHub fine-grained personal access token", "github_pat_", token_char, 8},
    {"AWS access key id", "AKIA", token_char, 8},
    {"GitHub OAuth access token", "gho_", token_char, 8},
    {"GitHub user-to-server token", "ghu_", token_char, 8},
    {"GitHub server-to-server token", "ghs_", token_char, 8},
    {"GitHub refresh token", "ghr_", token_char, 8},
    {"GitLab personal access token", "glpat-", token_char, 20},
    {"Slack app token", "xoxa-", token_char, 8},
    {"Slack bot token", "xoxb-", token_char, 8},
    {"Slack user token", "xoxp-", token_char, 8},
    {"npm access token", "npm_", ascii_alnum, 36},
    {"Hugging Face access token", "hf_", ascii_alnum, 30},
    {"PyPI API token", "pypi-AgEIcHlwaS5vcmc", token_char, 8},
    {"Stripe secret key", "sk_live_", ascii_alnum, 16},
    {"Stripe restricted key", "rk_live_", ascii_alnum, 16},
    {"Google API key", "AIza", token_char, 30},
    {"SendGrid API key", "SG.", dotted_token_char, 60},
    {"AWS temporary access key id", "ASIA", upper_alnum, 16},
    {"age secret key", "AGE-SECRET-KEY-1", upper_alnum, 50},
    {"Slack incoming webhook", "hooks.slack.com/services/", webhook_path_char, 16, true},
    {"Slack workflow webhook", "hooks.slack.com/workflows/", webhook_path_char, 16, true},
    {"Slack trigger webhook", "hooks.slack.com/triggers/", webhook_path_char, 16, true},
    {"Discord webhook", "discord.com/api/webhooks/", webhook_path_char, 16, true},
    {"Discord webhook, former host", "discordapp.com/api/webhooks/", webhook_path_char, 16, true},
    {"Google OAuth access token", "ya29.", token_char, 20},
    {"Twilio API key", "SK", ascii_alnum, 32},
    {"Mailgun API key", "key-", ascii_alnum, 32},
    {"DigitalOcean personal access token", "dop_v1_", ascii_alnum, 40},
    {"DigitalOcean OAuth token", "doo_v1_", ascii_alnum, 40},
    {"DigitalOcean refresh token", "dor_v1_", ascii_alnum, 40},
    {"Shopify access token", "shpat_", ascii_alnum, 32},
    {"Shopify custom app token", "shpca_", ascii_alnum, 32},
    {"Shopify private app token", "shppa_", ascii_alnum, 32},
    {"Shopify shared secret", "shpss_", ascii_alnum, 32},
};

std::string hide_prefixed(std::string_view s, const PrefixShape& shape) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (true) {
    const std::size_t at = s.find(shape.prefix, i);
    if (at == std::string_view::npos) break;
    const std::size_t body = at + shape.prefix.size();
    const std::size_t end = run_end(s, body, shape.body);
    out.append(s.substr(i, at - i));
    if (end - body >= shape.min_body) {
      if (shape.keep_prefix) out.append(shape.prefix);
      out.append("***");
      i = end;
    } else {
      out.append(shape.prefix);
      i = body;
    }
  }
  out.append(s.substr(i));
  return out;
}

// Every occurrence of `word` (lower case) in `s` in any case, left to right, not overlapping: `hide`
// is asked at each and answers where the secret after it begins and ends (none: not one), which
// becomes "***". The search runs over a lower-case copy and never goes back over text it passed.
template <class Hide>
std::string hide_after(std::string_view s, std::string_view word, Hide&& hide) {
  const std::string lower = base::ascii_lower(s);
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0, search = 0;
  while (true) {
    const std::size_t at = std::string_view(lower).find(word, search);
    if (at == std::string_view::npos) break;
    const std::optional<std::pair<std::size_t, std::size_t>> secret = hide(at, at + word.size());
    if (!secret) {
      search = at + 1;
      continue;
    }
    out.append(s.substr(copied, secret->first - copied));
    out.append("***");
    copied = search = secret->second;
  }
  out.append(s.substr(copied));
  return out;
}

// "Bearer <credential>" (the HTTP scheme's word in any case, at a word's start): the credential
// goes, whatever its form (a JSON Web Token, an opaque token). Prose ("the bearer instruments")
// is told apart by the credential's characters: a run of letters alone is a word.
std::string hide_bearer_credentials(std::string_view s) {
  return hide_after(s, "bearer",
                    [&](std::size_t at, std::size_t word_end) -> std::optional<std::pair<std::size_t, std::size_t>> {
                      if (at > 0 && token_char(s[at - 1])) return std::nullopt;
                      const std::size_t from = blanks_end(s, word_end);
                      if (from == word_end) return std::nullopt;
                      std::size_t end = run_end(s, from, b64token_char);
                      if (end - from < 8 || std::all_of(s.begin() + from, s.begin() + end, ascii_letter))
                        return std::nullopt;
                      while (end < s.size() && s[end] == '=') ++end;
                      return std::pair{from, end};
                    });
}

// A JSON Web Token anywhere: a header and a payload, both JSON objects in base64url (so both begin
// "eyJ"), and a signature, joined by dots.
std::string hide_web_tokens(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, search = 0;
  while (true) {
    const std::size_t at = s.find("eyJ", search);
    if (at == std::string_view::npos) break;
    const std::size_t header_end = run_end(s, at, base64url_char);
    const bool payload = header_end < s.size() && s[header_end] == '.' && s.substr(header_end + 1, 3) == "eyJ";
    // Every "eyJ" later in the same run fails the same way: the search goes on after the run.
    if (!payload || (at > 0 && base64url_char(s[at - 1]))) {
      search = header_end;
      continue;
    }
    const std::size_t payload_end = run_end(s, header_end + 1, base64url_char);
    if (payload_end >= s.size() || s[payload_end] != '.') {
      search = payload_end;
      continue;
    }
    const std::size_t end = run_end(s, payload_end + 1, base64url_char);
    out.append(s.substr(i, at - i));
    out.append("***");
    i = search = end;
  }
  out.append(s.substr(i));
  return out;
}

// An AWS secret access key where it is set: "aws_secret_access_key = …" (the credentials file),
// "AWS_SECRET_ACCESS_KEY=…" (the environment), "\"SecretAccessKey\": \"…\"" (JSON): the name in
// any case, "=" or ":" with blanks or a quote around, then the key (AWS publishes 40 characters;
// fewer than 16 is no key).
std::string hide_aws_secret_keys(std::string_view s) {
  const auto after_name = [&](std::size_t, std::size_t i) -> std::optional<std::pair<std::size_t, std::size_t>> {
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) ++i;
    i = blanks_end(s, i);
    if (i >= s.size() || (s[i] != '=' && s[i] != ':')) return std::nullopt;
    i = blanks_end(s, i + 1);
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) ++i;
    std::size_t end = run_end(s, i, aws_secret_char);
    if (end - i < 16) return std::nullopt;
    while (end < s.size() && s[end] == '=') ++end;
    return std::pair{i, end};
  };
  return hide_after(hide_after(s, "secret_access_key", after_name), "secretaccesskey", after_name);
}

// The boundary lines of a private key's block: PEM's (RFC 7468; OpenSSH's, PKCS #1 and #8, and
// OpenPGP's armor, whose label ends "PRIVATE KEY BLOCK"), and the SSH2 public-key file format's
// (RFC 4716), as ssh.com's tools write their keys.
struct KeyArmor {
  std::string_view begin, close, end;
};
constexpr KeyArmor kKeyArmors[] = {
    {"-----BEGIN ", "-----", "-----END "},
    {"---- BEGIN ", " ----", "---- END "},
};

// The label of an opening boundary at `at`, when it names a private key.
std::optional<std::string_view> private_key_label(std::string_view s, std::size_t at, const KeyArmor& armor) {
  // Labels are short; looking no further than this keeps the scan linear.
  constexpr std::size_t kMaxLabel = 160;
  const std::size_t from = at + armor.begin.size();
  const std::size_t close =
      s.substr(0, std::min(s.size(), from + kMaxLabel + armor.close.size())).find(armor.close, from);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view label = s.substr(from, close - from);
  if (label.find('\n') != std::string_view::npos || label.find('\r') != std::string_view::npos) return std::nullopt;
  if (!label.ends_with("PRIVATE KEY") && !label.ends_with("PRIVATE KEY BLOCK")) return std::nullopt;
  return label;
}

std::string hide_armored_keys(std::string_view s, const KeyArmor& armor) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::size_t search = 0;
  while (true) {
    const std::size_t at = s.find(armor.begin, search);
    if (at == std::string_view::npos) break;
    const auto label = private_key_label(s, at, armor);
    if (!label) {
      search = at + 1;
      continue;
    }
    out.append(s.substr(i, at - i));
    out.append("*** PRIVATE KEY ***");
    std::string closing(armor.end);
    closing.append(*label);
    closing.append(armor.close);
    const std::size_t body = at + armor.begin.size() + label->size() + armor.close.size();
    const std::size_t end = s.find(closing, body);
    i = end == std::string_view::npos ? s.size() : end + closing.size();
    search = i;
  }
  out.append(s.substr(i));
  return out;
}

// A PuTTY key file (".ppk") gives its private part as "Private-Lines: <n>" and n lines of base64:
// those lines become "*** PRIVATE KEY ***".
std::string hide_putty_private_lines(std::string_view s) {
  constexpr std::string_view kHead = "Private-Lines:";
  constexpr std::size_t kMostLines = 100000;
  constexpr std::string_view kHidden = "*** PRIVATE KEY ***";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, search = 0;
  while (true) {
    const std::size_t at = s.find(kHead, search);
    if (at == std::string_view::npos) break;
    search = at + kHead.size();
    if (at > 0 && s[at - 1] != '\n') continue;
    std::size_t p = blanks_end(s, search), lines = 0;
    const std::size_t digits = p;
    while (p < s.size() && ascii_digit(s[p]) && lines <= kMostLines)
      lines = lines * 10 + static_cast<std::size_t>(s[p++] - '0');
    const std::size_t head_end = s.find('\n', p);
    // Hidden already (the key passes run more than once over a text).
    if (p == digits || lines == 0 || head_end == std::string_view::npos || s.substr(head_end + 1).starts_with(kHidden))
      continue;
    std::size_t body_end = head_end;
    for (std::size_t n = 0; n < lines && body_end < s.size(); ++n) {
      body_end = s.find('\n', body_end + 1);
      if (body_end == std::string_view::npos) body_end = s.size();
    }
    out.append(s.substr(i, head_end + 1 - i));
    out.append(kHidden);
    i = search = body_end;
  }
  out.append(s.substr(i));
  return out;
}

std::string hide_private_keys(std::string_view text) {
  std::string s = hide_putty_private_lines(text);
  for (const KeyArmor& armor : kKeyArmors) s = hide_armored_keys(s, armor);
  return s;
}

// Whether a setting's name says it holds a secret: it ends (in any case) in one of these words, or
// is "auth" (a registry's "user:password" in Docker's config.json).
bool names_secret_setting(std::string_view name) {
  static constexpr std::string_view kEndings[] = {"password",    "passwd",     "passphrase",  "secret",     "token",
                                                  "private_key", "privatekey", "private-key",
                                                  "key-data",  // a kubeconfig's client-key-data
                                                  "api_key",     "apikey",     "api-key",     "access_key", "accesskey",
                                                  "access-key",  "secret_key", "secretkey",   "secret-key"};
  const std::string lower = base::ascii_lower(name);
  // "sig": the signature of an Azure shared access signature's URL.
  if (lower == "auth" || lower == "sig") return true;
  return std::any_of(std::begin(kEndings), std::end(kEndings), [&](std::string_view w) { return lower.ends_with(w); });
}

bool setting_name_char(char c) { return ascii_alnum(c) || c == '_' || c == '-' || c == '.'; }

// A setting named for some other key ("STRIPE_KEY", "signing_key", but also "sort_key" and
// "primary_key"): its value is hidden only where it looks like a key, sixteen characters or more
// of a token's alphabet with letters and digits both, as "created_at" or "True" do not.
bool names_key_setting(std::string_view name) { return base::ascii_lower(name).ends_with("key"); }
bool looks_like_key(std::string_view value) {
  if (value.size() < 16) return false;
  bool letter = false, digit = false;
  for (char c : value) {
    if (!b64token_char(c) && c != '=') return false;
    letter = letter || ascii_letter(c);
    digit = digit || ascii_digit(c);
  }
  return letter && digit;
}
// Whether the value of the setting `name` is hidden.
bool hides_setting_value(std::string_view name, std::string_view value) {
  return names_secret_setting(name) || (names_key_setting(name) && looks_like_key(value));
}

// Where a quoted text that opens at `open` closes (its quote), backslash escapes passed over.
std::size_t quote_end(std::string_view s, std::size_t open) {
  const char q = s[open];
  std::size_t i = open + 1;
  while (i < s.size() && s[i] != q && s[i] != '\n') i += s[i] == '\\' && i + 1 < s.size() ? 2 : 1;
  return i;
}

bool literal_at(std::string_view s, std::size_t i, std::string_view word) {
  if (s.substr(i, word.size()) != word) return false;
  return i + word.size() == s.size() || !setting_name_char(s[i + word.size()]);
}

// The value that follows a setting's separator at `i` (blanks first): a quoted one inside its
// quotes, a bare one up to `stop` (or the line's end), trailing blanks left out. None for no value,
// an empty one, a structure that opens there ("{", "[", a YAML block "|" or ">") and a literal
// (true, false, null).
template <class Stop>
std::optional<std::pair<std::size_t, std::size_t>> setting_value(std::string_view s, std::size_t i, Stop&& stop) {
  i = blanks_end(s, i);
  if (i >= s.size() || in(s[i], "\r\n{[|>")) return std::nullopt;
  if (s[i] == '"' || s[i] == '\'') {
    const std::size_t close = quote_end(s, i);
    if (close == i + 1) return std::nullopt;
    return std::pair{i + 1, close};
  }
  for (std::string_view word : {"true", "false", "null", "~"})
    if (literal_at(s, i, word)) return std::nullopt;
  std::size_t end = i;
  while (end < s.size() && s[end] != '\n' && !stop(s[end])) ++end;
  while (end > i && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
  if (end == i) return std::nullopt;
  return std::pair{i, end};
}

// The values of settings named as secrets: a JSON member anywhere ("password": "…"), and a line
// of YAML, INI, HCL or an environment file that sets one ("token: …", "password = …",
// "export DB_PASSWORD=…", also as a YAML list item or with its name quoted).
std::string hide_named_values(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  const auto hide = [&](std::pair<std::size_t, std::size_t> value) {
    out.append(s.substr(copied, value.first - copied));
    out.append("***");
    copied = value.second;
  };
  // Past a value: a quoted one's closing quote too.
  const auto past_value = [&](std::pair<std::size_t, std::size_t> value) {
    const bool quoted = value.first > 0 && value.second < s.size() && in(s[value.first - 1], "\"'") &&
                        s[value.second] == s[value.first - 1];
    return value.second + (quoted ? 1 : 0);
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (i == 0 || s[i - 1] == '\n') {
      // A line that sets a value: the name at its start.
      std::size_t p = blanks_end(s, i);
      if (s.substr(p, 2) == "- ") p = blanks_end(s, p + 2);
      if (s.substr(p, 7) == "export " || s.substr(p, 7) == "export\t") p = blanks_end(s, p + 7);
      std::size_t name_from = p, name_to = p, after = p;
      if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
        name_from = p + 1;
        name_to = quote_end(s, p);
        after = name_to < s.size() ? name_to + 1 : name_to;
      } else {
        while (name_to < s.size() && setting_name_char(s[name_to])) ++name_to;
        after = name_to;
      }
      after = blanks_end(s, after);
      if (name_to > name_from && after < s.size() && (s[after] == ':' || s[after] == '=')) {
        const std::string_view name = s.substr(name_from, name_to - name_from);
        if (auto value = setting_value(s, after + 1, [](char) { return false; });
            value && hides_setting_value(name, s.substr(value->first, value->second - value->first))) {
          if (value->first >= copied) hide(*value);
          i = past_value(*value);
          continue;
        }
      }
    }
    if (s[i] == '"') {
      // A JSON member: a quoted name, then ":".
      const std::size_t close = quote_end(s, i);
      if (close >= s.size()) break;
      if (s[close] != '"') {  // not closed on its line
        i = close;
        continue;
      }
      const std::size_t colon = blanks_end(s, close + 1);
      if (colon < s.size() && s[colon] == ':') {
        const std::string_view name = s.substr(i + 1, close - i - 1);
        if (auto value = setting_value(s, colon + 1, [](char c) { return in(c, ",}] \t"); });
            value && hides_setting_value(name, s.substr(value->first, value->second - value->first))) {
          if (value->first >= copied) hide(*value);
          i = past_value(*value);
          continue;
        }
      }
      i = close + 1;
      continue;
    }
    ++i;
  }
  out.append(s.substr(std::min(copied, s.size())));
  return out;
}

// A URL's query parameter named as a secret ("?access_token=…", "&client_secret=…", also in a
// fragment, "#id_token=…"): its value up to the next parameter or the URL's end.
std::size_t guest_query_value_end(std::string_view s, std::size_t i) {
  while (i < s.size() && !is_space_at(s, i) && !in(s[i], "&#\"'<>`")) ++i;
  return i;
}

// The credentials of a request header, wherever it is written ("Authorization: Basic …" in a
// request dump, `-H 'PRIVATE-TOKEN: …'`, "\"Authorization\": \"…\"" in JSON): with a scheme
// word before them (Basic, Digest, token, AWS4-HMAC-SHA256 …) the word stays and what follows
// goes, else the whole value.
struct SecretHeader {
  std::string_view name;  // lower case
  bool scheme;
};
constexpr SecretHeader kSecretHeaders[] = {
    {"authorization", true},   // any scheme; Proxy-Authorization too
    {"private-token", false},  // GitLab's API token header
};

std::string hide_header_values(std::string_view s, const SecretHeader& header) {
  return hide_after(s, header.name,
                    [&](std::size_t at, std::size_t i) -> std::optional<std::pair<std::size_t, std::size_t>> {
                      if (at > 0 && (ascii_alnum(s[at - 1]) || s[at - 1] == '_')) return std::nullopt;
                      char quote = at > 0 && (s[at - 1] == '"' || s[at - 1] == '\'') ? s[at - 1] : '\0';
                      if (quote && i < s.size() && s[i] == quote) ++i;  // the name's own closing quote
                      i = blanks_end(s, i);
                      if (i >= s.size() || s[i] != ':') return std::nullopt;
                      i = blanks_end(s, i + 1);
                      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) quote = s[i++];
                      if (i < s.size() && s[i] == '{') return std::nullopt;
                      std::size_t end = i;
                      while (end < s.size() && s[end] != quote && !in(s[end], "\r\n;")) ++end;
                      while (end > i && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
                      std::size_t from = i;
                      if (header.scheme) {
                        std::size_t word = i;
                        while (word < end && s[word] != ' ' && s[word] != '\t') ++word;
                        if (word < end) from = blanks_end(s, word);
                      }
                      if (from >= end) return std::nullopt;
                      return std::pair{from, end};
                    });
}

// A connection string's key (Azure Storage's "AccountKey=…", Service Bus and Event Hubs'
// "SharedAccessKey=…"): the value up to the next ";", quote or white space.
std::string hide_connection_string_keys(std::string_view text) {
  std::string s(text);
  for (std::string_view name : {"accountkey=", "sharedaccesskey="}) {
    const std::string_view view = s;
    s = hide_after(view, name,
                   [view](std::size_t, std::size_t i) -> std::optional<std::pair<std::size_t, std::size_t>> {
                     std::size_t end = i;
                     while (end < view.size() && !is_space_at(view, end) && !in(view[end], ";\"'")) ++end;
                     if (end == i) return std::nullopt;
                     return std::pair{i, end};
                   });
  }
  return s;
}

// A password given inline: a connection string's "Password=…" (after a ";", as "Server=db;User
// Id=sa;Password=…;") and a command line's "--password=…": the value up to the next ";", quote or
// white space. ("password=" elsewhere, as a call's "login(password=password)", stays.)
std::string hide_inline_passwords(std::string_view s) {
  return hide_after(
      s, "password=", [s](std::size_t at, std::size_t i) -> std::optional<std::pair<std::size_t, std::size_t>> {
        std::size_t before = at;
        while (before > 0 && (s[before - 1] == ' ' || s[before - 1] == '\t')) --before;
        const bool in_connection_string = before > 0 && s[before - 1] == ';';
        const bool option = at >= 2 && s.substr(at - 2, 2) == "--";
        if (!in_connection_string && !option) return std::nullopt;
        std::size_t end = i;
        while (end < s.size() && !is_space_at(s, end) && !in(s[end], ";\"'")) ++end;
        if (end == i) return std::nullopt;
        return std::pair{i, end};
      });
}

// A Telegram bot's token: the bot's number, ":" and thirty or more characters of a token's alphabet
// ("123456789:AAH…"), the number at a word's start. Times ("12:30:45") and ports stay.
std::string hide_bot_tokens(std::string_view s) {
  constexpr std::size_t kLeastDigits = 6, kMostDigits = 12, kLeastBody = 30;
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t colon = s.find(':'); colon != std::string_view::npos; colon = s.find(':', colon + 1)) {
    std::size_t from = colon;
    while (from > 0 && colon - from < kMostDigits + 1 && ascii_digit(s[from - 1])) --from;
    if (colon - from < kLeastDigits || colon - from > kMostDigits || from < copied) continue;
    if (from > 0 && token_char(s[from - 1])) continue;
    const std::size_t end = run_end(s, colon + 1, token_char);
    if (end - colon - 1 < kLeastBody) continue;
    out.append(s.substr(copied, from - copied));
    out.append("***");
    copied = end;
    colon = end - 1;
  }
  out.append(s.substr(copied));
  return out;
}

std::string folder_text(const std::filesystem::path& p) {
  std::string t = base::utf8_lossy(p.string());
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t;
}

}  // namespace

const std::vector<std::string_view>& redacted_token_prefixes() {
  static const std::vector<std::string_view> prefixes = [] {
    std::vector<std::string_view> out;
    for (const PrefixShape& shape : kPrefixShapes) out.push_back(shape.prefix);
    return out;
  }();
  return prefixes;
}

const std::vector<RedactedTokenShape>& redacted_token_shapes() {
  static const std::vector<RedactedTokenShape> shapes = [] {
    std::vector<RedactedTokenShape> out;
    for (const PrefixShape& shape : kPrefixShapes)
      out.push_back({shape.prefix, shape.min_body, shape.body != token_char, shape.body});
    return out;
  }();
  return shapes;
}

std::vector<PathLabel> redaction_labels(const std::filesystem::path& room_folder,
                                        const std::filesystem::path& home_folder) {
  std::vector<PathLabel> out;
  for (auto [path, label] :
       {std::pair{&room_folder, fixed_texts::kRoomFolderLabel}, std::pair{&home_folder, std::string_view("~")}}) {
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

void RedactionRules::know(std::string_view secret) {
  if (secret.size() < kLeastKnownSecret) return;
  if (std::find(known.begin(), known.end(), secret) == known.end()) known.emplace_back(secret);
}

std::string redact_for_guests(const RedactionRules& rules, std::string_view text) {
  std::string s(text);
  for (const std::string& secret : rules.known) s = replace_all(s, secret, "***");
  return rules.on ? redact_secrets(rules.labels, s) : s;
}

namespace {

// Where the start of `text` that redacts apart from the rest ends: after the last line end before
// anything a rule reads across lines (see GrowingRedaction); 0 for none.
std::size_t redaction_cut(const RedactionRules& rules, std::string_view text) {
  const auto holds_line_end = [](std::string_view s) { return s.find('\n') != std::string_view::npos; };
  if (std::any_of(rules.known.begin(), rules.known.end(), holds_line_end) ||
      std::any_of(rules.labels.begin(), rules.labels.end(), [&](const PathLabel& l) { return holds_line_end(l.path); }))
    return 0;
  // Every armour's opening boundary holds "BEGIN"; a PuTTY key's private lines follow their head.
  const std::size_t key = std::min(text.find("BEGIN"), text.find("Private-Lines:"));
  const std::size_t line_end = text.substr(0, key).rfind('\n');
  return line_end == std::string_view::npos ? 0 : line_end + 1;
}

}  // namespace

std::string GrowingRedaction::redact(std::string_view text) {
  if (!text.starts_with(raw_)) {
    raw_.clear();
    shown_.clear();
  }
  std::string_view rest = text.substr(raw_.size());
  if (const std::size_t cut = redaction_cut(rules_, rest); cut > 0) {
    shown_ += redact_for_guests(rules_, rest.substr(0, cut));
    raw_.append(rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  std::string out = shown_;
  out += redact_for_guests(rules_, rest);
  return out;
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
  // Secrets with a structure go before the plain prefixes, which may occur inside them ("sk-" in a
  // token's signature) and, hidden first, would leave the rest of them standing.
  s = base::hide_url_passwords(s, "***");
  static constexpr base::QueryValueRule kGuestQueries{"?&#", names_secret_setting, guest_query_value_end, "***"};
  s = base::hide_query_values(s, kGuestQueries);
  s = hide_bearer_credentials(s);
  for (const SecretHeader& header : kSecretHeaders) s = hide_header_values(s, header);
  s = hide_web_tokens(s);
  s = hide_aws_secret_keys(s);
  s = hide_connection_string_keys(s);
  s = hide_inline_passwords(s);
  s = hide_bot_tokens(s);
  s = hide_named_values(s);
  for (const PrefixShape& shape : kPrefixShapes) s = hide_prefixed(s, shape);
  return hide_private_keys(s);
}

}  // namespace veknative::collab
