// This computer's name as the operating system knows it.
#pragma once

#include <optional>
#include <string>

namespace veknative::platform {

// The system's host name (gethostname on POSIX, the computer name on Windows), trimmed; none when
// the system gives no name.
std::optional<std::string> system_host_name();

}  // namespace veknative::platform
