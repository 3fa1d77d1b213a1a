// Redaction of text shown to guests: the space's own folders become labels, other absolute paths
// lose all but their last two parts, access tokens of well-known services become "***" and private
// keys "*** PRIVATE KEY ***"; in the files guests preview, environment settings lose their values
// too. Pure, linear scans; never fails.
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

// Whether a file of this name holds environment settings: ".env", ".env.<anything>", ".envrc" and
// "<anything>.env", in any case.
bool is_env_file_name(std::string_view name);
// The values of the settings lines "NAME=value" (also "export NAME=value", white space around
// either side) become "***"; comments, blank lines and every other line stay as they are.
std::string hide_env_values(std::string_view text);
// A file's text as guests see it: an environment file's values hidden, then redact_secrets.
std::string redact_file_text(const std::vector<PathLabel>& labels, std::string_view file_name, std::string_view text);

// The four token prefixes, in the order they are scanned.
const std::vector<std::string_view>& redacted_token_prefixes();

}  // namespace veknative::collab
