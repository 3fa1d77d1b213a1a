#include "startup/askpass.hpp"

#include "base/text.hpp"

namespace veknative::startup {

namespace {
constexpr const char* kFlag = "--git-askpass";
}

bool askpass_mode(const std::vector<std::string>& args, const EnvLookup& env) {
  if (env("VEK_GIT_ASKPASS_MODE")) return true;
  return !args.empty() && args[0] == kFlag;
}

std::string askpass_answer(const std::vector<std::string>& args, const EnvLookup& env) {
  std::size_t at = 0;
  if (!env("VEK_GIT_ASKPASS_MODE") && !args.empty() && args[0] == kFlag) at = 1;
  std::string prompt = at < args.size() ? base::ascii_lower(args[at]) : std::string();
  const char* var =
      prompt.find("username") != std::string::npos ? "VEK_GIT_ASKPASS_USERNAME" : "VEK_GIT_ASKPASS_PASSWORD";
  auto value = env(var);
  if (!value || !base::valid_utf8(*value)) return {};
  return *value;
}

}  // namespace veknative::startup
