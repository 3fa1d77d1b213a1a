// The values of environment and credential files hidden from guests, before the text rules of
// redact.cpp run over what is left.
#include "collab/common/redact.hpp"
#include "collab/common/redact_scan.hpp"

#include <string>

#include "base/text.hpp"

namespace veknative::collab {

namespace {

using scan::ascii_letter;
using scan::blank;
using scan::blanks_end;
using scan::in;

bool env_name_start(char c) { return ascii_letter(c) || c == '_'; }
bool env_name_char(char c) { return env_name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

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

// A settings line of an ini-like file ("key = value", also "key: value"; the key anything up to
// the first "=", as npm's "//registry.example/:_authToken"): its value hidden. Comments ("#", ";"),
// section heads and lines without a separator stay.
void append_setting_line(std::string& out, std::string_view line) {
  std::size_t start = blanks_end(line, 0);
  std::size_t sep = line.find('=', start);
  if (sep == std::string_view::npos) sep = line.find(':', start);
  if (start >= line.size() || in(line[start], "#;[") || sep == std::string_view::npos || sep == start) {
    out.append(line);
    return;
  }
  const std::size_t value = blanks_end(line, sep + 1);
  std::size_t end = line.size();
  if (end > value && line[end - 1] == '\r') --end;
  out.append(line.substr(0, value));
  if (end > value) out.append("***");
  out.append(line.substr(end));
}

template <class Line>
std::string by_lines(std::string_view text, Line&& line) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    line(out, text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool netrc_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A .netrc's words are separated by any white space: the word after "password" or "account"
// becomes "***", the rest stays.
std::string hide_netrc_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool hide_next = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (netrc_blank(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !netrc_blank(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    out.append(hide_next ? std::string_view("***") : word);
    hide_next = !hide_next && (word == "password" || word == "account");
    i = end;
  }
  return out;
}

// A .pgpass line is "host:port:database:user:password" (a ":" or "\\" in a field escaped with
// "\\"): what follows the fourth separator becomes "***"; comments and shorter lines stay.
void append_pgpass_line(std::string& out, std::string_view line) {
  std::size_t i = 0, fields = 0;
  if (line.substr(blanks_end(line, 0)).starts_with('#')) {
    out.append(line);
    return;
  }
  while (i < line.size() && fields < 4) {
    if (line[i] == '\\')
      ++i;
    else if (line[i] == ':')
      ++fields;
    ++i;
  }
  std::size_t end = line.size();
  if (end > i && line[end - 1] == '\r') --end;
  if (fields < 4 || end <= i) {
    out.append(line);
    return;
  }
  out.append(line.substr(0, i));
  out.append("***");
  out.append(line.substr(end));
}

enum class ValueFile { None, Env, Settings, Netrc, Pgpass };

// The files whose values are hidden from guests, besides the environment files: where package
// managers, cloud tools, database clients and FTP clients keep their credentials, and the files
// named for the secrets or settings they hold.
enum class NameMatch { Whole, Start, End };
struct CredentialFile {
  std::string_view name;  // lower case
  NameMatch match;
  ValueFile kind;
};
constexpr CredentialFile kCredentialFiles[] = {
    {".npmrc", NameMatch::Whole, ValueFile::Settings},       // npm's tokens ("//registry/:_authToken=…")
    {".pypirc", NameMatch::Whole, ValueFile::Settings},      // PyPI's upload passwords and tokens
    {"credentials", NameMatch::Whole, ValueFile::Settings},  // the AWS command line's keys (ini sections)
    {".netrc", NameMatch::Whole, ValueFile::Netrc},          // "machine … login … password …"
    {"_netrc", NameMatch::Whole, ValueFile::Netrc},          // its name on Windows
    {".pgpass", NameMatch::Whole, ValueFile::Pgpass},        // PostgreSQL's passwords
    {"secrets.", NameMatch::Start, ValueFile::Settings},     // secrets.yaml, secrets.json, secrets.toml …
    {"env.", NameMatch::Start, ValueFile::Settings},         // env.sh, env.yaml, env.production …
    {".tfvars", NameMatch::End, ValueFile::Settings},        // Terraform's variable values (HCL)
    {".tfvars.json", NameMatch::End, ValueFile::Settings},   // the same as JSON
};

ValueFile value_file_kind(std::string_view name) {
  if (is_env_file_name(name)) return ValueFile::Env;
  const std::string n = base::ascii_lower(name);
  for (const auto& f : kCredentialFiles) {
    const bool match = f.match == NameMatch::Whole   ? n == f.name
                       : f.match == NameMatch::Start ? n.starts_with(f.name)
                                                     : n.ends_with(f.name);
    if (match) return f.kind;
  }
  return ValueFile::None;
}

}  // namespace

bool hides_file_values(std::string_view name) { return value_file_kind(name) != ValueFile::None; }

bool is_env_file_name(std::string_view name) {
  const std::string n = base::ascii_lower(name);
  return n == ".env" || n == ".envrc" || n.starts_with(".env.") || (n.size() > 4 && n.ends_with(".env"));
}

std::string hide_env_values(std::string_view text) { return by_lines(text, append_env_line); }

std::string redact_file_text(const RedactionRules& labels, std::string_view file_name, std::string_view text) {
  switch (value_file_kind(file_name)) {
    case ValueFile::Env: return redact_for_guests(labels, hide_env_values(text));
    case ValueFile::Settings: return redact_for_guests(labels, by_lines(text, append_setting_line));
    case ValueFile::Netrc: return redact_for_guests(labels, hide_netrc_values(text));
    case ValueFile::Pgpass: return redact_for_guests(labels, by_lines(text, append_pgpass_line));
    case ValueFile::None: break;
  }
  return redact_for_guests(labels, text);
}

}  // namespace veknative::collab
