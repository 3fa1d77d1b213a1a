// Reports a failure once: a store file read on every refresh is named in the log once for each new
// way it fails, not on every read.
#pragma once

#include <string_view>

namespace veknative::base {

// True the first time this process reports `what` of `subject` (a file that does not read, and
// why); `subject` failing otherwise is new again, and so is it after `forget_report` (it read fine
// in between).
bool first_report(std::string_view subject, std::string_view what);
void forget_report(std::string_view subject);

}  // namespace veknative::base
