// The launcher's log target.
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace veknative::host {

// Logger "VEKNative::host", sharing the default logger's sinks.
std::shared_ptr<spdlog::logger> host_log();

}  // namespace veknative::host
