// Payload types of the sessions' messages.
#pragma once

#include <optional>
#include <string>

#include "vek/wire/records/providers.hpp"

namespace veknative::app {

// A reasoning effort the new-session form stages, with the model it goes with.
struct StagedReasoning {
  vek::wire::ModelSelection model;
  std::optional<std::string> effort;
  friend bool operator==(const StagedReasoning&, const StagedReasoning&) = default;
};
struct SessionPin {
  std::string session_id;
  bool pinned = false;
  friend bool operator==(const SessionPin&, const SessionPin&) = default;
};

}  // namespace veknative::app
