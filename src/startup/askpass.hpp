// Answering git's credential prompts when the program runs as git's askpass helper.
#pragma once

#include <string>
#include <vector>

#include "startup/env.hpp"

namespace veknative::startup {

// The mode applies when VEK_GIT_ASKPASS_MODE is present (any value, also empty), or when the
// first argument is exactly "--git-askpass".
bool askpass_mode(const std::vector<std::string>& args, const EnvLookup& env = process_env);

// The line to print: VEK_GIT_ASKPASS_USERNAME when the prompt mentions "username" in any letter
// case, else VEK_GIT_ASKPASS_PASSWORD; an absent or non-UTF-8 variable gives the empty text.
// The prompt is the first argument (the one after "--git-askpass" in the flag form).
std::string askpass_answer(const std::vector<std::string>& args, const EnvLookup& env = process_env);

}  // namespace veknative::startup
