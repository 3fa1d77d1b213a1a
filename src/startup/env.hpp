// Environment access of the start-up code, replaceable in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "startup/cli.hpp"

namespace veknative::startup {

// Raw value of a variable, none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// A variable's value trimmed of white space; unset, non-UTF-8 or blank values count as unset.
std::optional<std::string> env_text(const char* name, const EnvLookup& env = process_env);

// Parses the arguments (without the program name) and fills what they left unset from the
// environment. Parse errors pass through unchanged and then no variable is read.
Result<CliParse> apply_env_fallbacks(const std::vector<std::string>& args, const EnvLookup& env = process_env);

}  // namespace veknative::startup
