// The names of the payload types that several features' messages carry, for the messages.hpp that
// declare their kinds: the aliases for paths, points, sizes and a task's bare outcome, and the
// shared payload structs by name. A file that builds or reads one of those includes its
// definition (message_payloads.hpp, window_payloads.hpp), so that a change there rebuilds only
// those files, not every file that names a kind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/core.hpp"

namespace veknative::app {

using Path = std::filesystem::path;
using Point = toolkit::Point;
using Size = toolkit::Size;

// The outcome of a task without a value: nothing for success, the error text for failure.
using TaskStatus = std::optional<std::string>;

struct ScrollReport;  // message_payloads.hpp
struct PluginToggle;
struct WindowHandle;  // window_payloads.hpp
struct PointerGrab;
struct CodeDoc;

}  // namespace veknative::app
