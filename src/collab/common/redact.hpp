// Redaction of text shown to guests: the space's own folders become labels, other absolute paths
// lose all but their last two parts, secrets become "***" (access tokens and webhook URLs of
// well-known services, the credentials of an Authorization or PRIVATE-TOKEN header, JSON Web
// Tokens, URL passwords and secret query values, AWS secret keys and connection-string keys where
// they are set, the values of settings named as secrets in JSON, YAML, INI, HCL and environment
// lines) and private keys of every armor "*** PRIVATE KEY ***"; in the files guests preview, the
// values of environment and credential files go too. Pure, linear scans (no regular
// expressions); never fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veknative::collab {

struct PathLabel {
  std::string path, label;
  friend bool operator==(const PathLabel&, const PathLabel&) = default;
};

// The room folder as "项目" then the home folder as "~", each without trailing separators; a path
// of at most one byte after that is left out.
std::vector<PathLabel> redaction_labels(const std::filesystem::path& room_folder,
                                        const std::filesystem::path& home_folder);

// The home folder the labels use: HOME, else USERPROFILE, else "/".
std::filesystem::path redaction_home_folder();

std::string redact_secrets(const std::vector<PathLabel>& labels, std::string_view text);

// What a space's texts are redacted with: its labels, whether the owner keeps redaction on (the
// `redact` switch of collab.json's security section, on unless the owner turned it off), and the
// secrets the program knows by their value (the Host's token, the room's link tokens and passcode).
struct RedactionRules {
  RedactionRules() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a label list alone means redaction on
  RedactionRules(std::vector<PathLabel> path_labels, bool redact = true) : labels(std::move(path_labels)), on(redact) {}
  std::vector<PathLabel> labels;
  bool on = true;
  std::vector<std::string> known;
  // Adds a secret known by its value (one shorter than kLeastKnownSecret, or empty, is left out:
  // it would hide ordinary words).
  void know(std::string_view secret);
  friend bool operator==(const RedactionRules&, const RedactionRules&) = default;
};
inline constexpr std::size_t kLeastKnownSecret = 6;
// The rules' known secrets become "***" wherever they stand, with redaction on or off; then, with
// it on, redact_secrets with the rules' labels.
std::string redact_for_guests(const RedactionRules& rules, std::string_view text);

// The redaction of a text that grows at its end, as a reply does while it streams: each call gives
// what redact_for_guests gives for the whole text, but the text up to the last line end that no
// rule reaches across is redacted once and kept. Every rule reads within a line, but for private
// keys (an armoured block, the private lines of a PuTTY key) and a known secret or labelled folder
// that holds a line end: the kept start ends before the first line that could begin a key, and
// nothing is kept where a known secret or a label's folder holds a line end. A text that does not
// begin with the kept start (a new reply) starts again.
class GrowingRedaction {
 public:
  explicit GrowingRedaction(RedactionRules rules) : rules_(std::move(rules)) {}
  std::string redact(std::string_view text);
  // How many bytes at the start were redacted once and kept.
  std::size_t kept() const { return raw_.size(); }

 private:
  RedactionRules rules_;
  std::string raw_;    // the kept start as it came
  std::string shown_;  // the kept start, redacted
};

// Whether a file of this name holds environment settings: ".env", ".env.<anything>", ".envrc" and
// "<anything>.env", in any case.
bool is_env_file_name(std::string_view name);
// The values of the settings lines "NAME=value" (also "export NAME=value", white space around
// either side) become "***"; comments, blank lines and every other line stay as they are.
std::string hide_env_values(std::string_view text);
// Whether guests see a file of this name with its values hidden: an environment file, or a
// credential file (".npmrc", ".pypirc", "credentials", ".netrc", "_netrc", ".pgpass",
// "secrets.*", "env.*", "*.tfvars", "*.tfvars.json"), in any case.
bool hides_file_values(std::string_view name);
// A file's text as guests see it: the values of such a file hidden (settings lines "key = value"
// of the credential files, the words after "password" and "account" of a .netrc, the password
// field of a .pgpass line), then redact_secrets.
// The values of such files stay hidden also with redaction off: they are credentials by their name.
std::string redact_file_text(const RedactionRules& rules, std::string_view file_name, std::string_view text);

// The prefixes of the access tokens hidden, in the order they are scanned.
const std::vector<std::string_view>& redacted_token_prefixes();

}  // namespace veknative::collab
