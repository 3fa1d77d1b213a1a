#include "git/summary.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "git/failure.hpp"
#include "git/runner.hpp"
#include "model/tool_text.hpp"

namespace veknative::git {

namespace {

std::string text_or_empty(const std::string& dir, const Args& args) {
  auto out = git_output_text(dir, args);
  return out ? std::move(out).value() : std::string();
}

// A diff read only as far as the request can carry it: a character takes at most four bytes, so
// these bytes hold more than the characters kept, and the cut below still marks the truncation.
std::string diff_head(const std::string& dir, const Args& args) {
  auto out = git_output_head(dir, args, kSummaryDiffLimit * 4 + 4);
  return out ? std::move(out).value() : std::string();
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

std::size_t line_count(std::string_view log) {
  std::size_t n = 0;
  std::size_t start = 0;
  while (start < log.size()) {
    ++n;
    const std::size_t nl = log.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return n;
}

}  // namespace

Result<GitSummary, std::string> git_summary(const std::string& dir, const std::string& branch, bool is_current) {
  // A full ref: a branch named like an option or like another revision stays that branch.
  const std::string base = is_current ? "HEAD" : "refs/heads/" + branch;
  std::optional<std::string> upstream;
  if (is_current) {
    if (auto u = git_output_text(dir, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"})) {
      if (auto t = trimmed(*u); !t.empty()) upstream = t;
    }
  } else if (auto u = git_output_text(dir, {"for-each-ref", "--format=%(upstream:short)", "refs/heads/" + branch})) {
    std::string first = u->substr(0, u->find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (auto t = trimmed(first); !t.empty()) upstream = t;
  }
  if (!upstream && git_ref_exists(dir, "origin/" + branch)) upstream = "origin/" + branch;
  if (upstream && !git_ref_exists(dir, *upstream)) upstream.reset();

  GitSummary s;
  if (upstream) {
    s.log = VEK_TRY(
        git_output_text(dir, {"log", "--oneline", "--no-decorate", "--end-of-options", *upstream + ".." + base}));
    s.stat = text_or_empty(dir, {"diff", "--stat", "--end-of-options", *upstream + "..." + base});
    s.diff = diff_head(dir, {"diff", "--end-of-options", *upstream + "..." + base});
  } else {
    s.log = VEK_TRY(git_output_text(dir, {"log", "--oneline", "--no-decorate", "-10", "--end-of-options", base}));
    const std::string back = base + "~10";
    if (git_ref_exists(dir, back)) {
      s.stat = text_or_empty(dir, {"diff", "--stat", "--end-of-options", back + ".." + base});
      s.diff = diff_head(dir, {"diff", "--end-of-options", back + ".." + base});
    } else {
      s.stat = text_or_empty(dir, {"log", "-1", "--stat", "--oneline", "--end-of-options", base});
    }
  }
  s.commit_count = line_count(s.log);
  if (is_current) {
    auto status = git_output_text(dir, {"status", "--porcelain"});
    s.dirty = status && !trimmed(*status).empty();
  }
  s.stat = model::truncate_chars(s.stat, kSummaryStatLimit);
  std::string cut = model::truncate_chars(s.diff, kSummaryDiffLimit);
  if (cut != s.diff) cut += "\n[diff truncated]";
  s.diff = std::move(cut);
  return s;
}

bool summary_is_empty(const GitSummary& summary) {
  return summary.commit_count == 0 && base::trim_unicode(summary.diff).empty();
}

RequestTexts change_summary_request(bool chinese, const std::string& branch, const GitSummary& s) {
  RequestTexts t;
  t.system = fmt::format(
      "You are a senior software engineer writing a concise change summary for a Git push. Do not call tools. Reply "
      "in {} with one short opening sentence and 3-6 bullet points. Mention user-visible behavior and any risk. No "
      "headings or code fences.",
      chinese ? "Chinese" : "English");
  const char* note = s.dirty ? (chinese ? "工作区存在未提交改动；它们不属于本次推送。"
                                        : "The working tree has uncommitted changes; they are not part of this push.")
                             : (chinese ? "工作区干净。" : "The working tree is clean.");
  t.user = fmt::format("Branch: {}\nCommits ({}):\n{}\n\nDiff stat:\n{}\n\nDiff:\n{}\n\n{}\n", branch, s.commit_count,
                       trimmed(s.log), trimmed(s.stat), trimmed(s.diff), note);
  return t;
}

RequestTexts troubleshooter_request(const std::string& operation_label, const std::string& branch, bool is_current,
                                    const std::optional<std::string>& remote_url, const std::string& error) {
  RequestTexts t;
  t.system =
      "You are a Git troubleshooter embedded in a desktop client. Diagnose the failed operation and return only one "
      "JSON object with keys: cause (string), explanation (string), steps (array of short strings), commands (array "
      "of safe shell commands the user may run), needs_credentials (boolean), suggest_ssh (boolean), needs_upstream "
      "(boolean). Do not use code fences or prose outside JSON. Never recommend destructive commands without warning.";
  // Redacted before it is cut: a cut inside a URL would leave part of its password unseen.
  const std::string cut = model::truncate_chars(redact_url_userinfo(error), kDiagnosisErrorLimit);
  const std::string remote = remote_url ? redact_url_userinfo(*remote_url) : std::string("-");
  t.user = fmt::format(
      "Operation: {}\nBranch: {}\nCurrently checked out: {}\nRemote: {}\nError:\n{}\n\nReturn the JSON "
      "diagnosis.",
      operation_label, branch, is_current ? "true" : "false", remote, cut);
  return t;
}

}  // namespace veknative::git
