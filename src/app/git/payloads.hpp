// Payload types of the branch panel's and the git error dialog's messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/named_values.hpp"

namespace veknative::app {

// What one git job of the branch panel or the failure dialog reports: the branch it worked on,
// git's error text when it failed, and its operation.
struct GitTaskOutcome {
  std::string branch;
  std::optional<std::string> error;
  GitOpKind op = GitOpKind::Pull;
  std::string dir;                     // the folder it worked in
  GitJobStep step = GitJobStep::None;  // the step run first
  // A failed job also reads the branch's remote and that remote's URL, as configured.
  std::optional<std::string> remote;
  std::optional<std::string> url;
  // The step before a retry (setting the upstream, pointing the remote at SSH) failed: its error;
  // the operation itself did not run.
  std::optional<std::string> step_error;
  // Reading what a push carries: the change summary request's system and user texts, both absent
  // when there is nothing to summarise.
  std::optional<std::string> summary_system;
  std::optional<std::string> summary_user;
  // Listing: `branch` is the folder's current branch (empty when git names none), these
  // are its local branches as git printed them, and `serial` numbers the listing.
  std::vector<std::string> branches;
  std::uint32_t serial = 0;
  friend bool operator==(const GitTaskOutcome&, const GitTaskOutcome&) = default;
};

// The answer to the change summary a push asked for: the completion's text, or its error.
struct ChangeSummaryAnswer {
  std::string text;
  bool failed = false;
  bool unknown_method = false;  // the Host does not offer completions: `text` names the method
  friend bool operator==(const ChangeSummaryAnswer&, const ChangeSummaryAnswer&) = default;
};

}  // namespace veknative::app
