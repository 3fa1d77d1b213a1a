// Payload types of the pickers' messages.
#pragma once

#include <optional>
#include <string>

namespace veknative::app {

struct ModelChoice {
  std::string provider_id;
  std::string model_id;
  std::optional<std::string> reasoning;
  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

}  // namespace veknative::app
