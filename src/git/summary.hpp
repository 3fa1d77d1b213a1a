// What a push will carry, read from git for the AI change summary asked before the push, and the
// texts of that request and of the troubleshooter's request for a failed operation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace veknative::git {

struct GitSummary {
  std::string log;   // one line per commit, as git printed it
  std::string stat;  // at most 20,000 characters
  std::string diff;  // at most 80,000 characters, then "…" and "\n[diff truncated]"
  std::size_t commit_count = 0;
  bool dirty = false;  // uncommitted changes; only read for the checked-out branch
};

inline constexpr std::size_t kSummaryStatLimit = 20'000;
inline constexpr std::size_t kSummaryDiffLimit = 80'000;
inline constexpr int kSummaryMaxTokens = 700;
inline constexpr std::size_t kDiagnosisErrorLimit = 4'000;
inline constexpr int kDiagnosisMaxTokens = 900;

// Fails only when the log cannot be read.
Result<GitSummary, std::string> git_summary(const std::string& dir, const std::string& branch, bool is_current);
// Nothing to summarise: push at once.
bool summary_is_empty(const GitSummary& summary);

struct RequestTexts {
  std::string system;
  std::string user;
};
RequestTexts change_summary_request(bool chinese, const std::string& branch, const GitSummary& summary);
// The facts of a failure for the model: the error cut to 4,000 characters and, like the remote,
// without passwords or tokens ("-" without a remote).
RequestTexts troubleshooter_request(const std::string& operation_label, const std::string& branch, bool is_current,
                                    const std::optional<std::string>& remote_url, const std::string& error);

}  // namespace veknative::git
