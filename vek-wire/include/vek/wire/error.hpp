// Error values with a chain of causes: "context: cause: cause".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::wire {

struct Error {
  std::string message;
  std::vector<std::string> causes;  // outermost first

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, std::vector<std::string> chain) : message(std::move(msg)), causes(std::move(chain)) {}

  // The message followed, for each cause, by ": " and the cause's message.
  std::string full_text() const {
    std::string out = message;
    for (const auto& c : causes) {
      out += ": ";
      out += c;
    }
    return out;
  }

  // Wraps this error as the cause of a new one whose message is `context`.
  Error context(std::string ctx) const& {
    Error e(std::move(ctx));
    e.causes.reserve(causes.size() + 1);
    e.causes.push_back(message);
    e.causes.insert(e.causes.end(), causes.begin(), causes.end());
    return e;
  }
  Error context(std::string ctx) && {
    Error e(std::move(ctx));
    e.causes.reserve(causes.size() + 1);
    e.causes.push_back(std::move(message));
    for (auto& c : causes) e.causes.push_back(std::move(c));
    return e;
  }

  friend bool operator==(const Error&, const Error&) = default;
};

// Cuts a full error text at its first ": " into (code, message); without a separator the code is
// empty and the message is the whole text.
inline std::pair<std::string, std::string> split_code_message(std::string_view text) {
  auto pos = text.find(": ");
  if (pos == std::string_view::npos) return {std::string(), std::string(text)};
  return {std::string(text.substr(0, pos)), std::string(text.substr(pos + 2))};
}

}  // namespace vek::wire
