// Redaction of text shown to guests: the space's own folders become labels, other absolute paths
// lose all but their last two parts, access tokens of well-known services become "***" and private
// keys "*** PRIVATE KEY ***". Pure, linear scans; never fails.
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

// The four token prefixes, in the order they are scanned.
const std::vector<std::string_view>& redacted_token_prefixes();

}  // namespace veknative::collab
