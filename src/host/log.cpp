#include "host/log.hpp"

#include "base/log.hpp"

namespace veknative::host {

std::shared_ptr<spdlog::logger> host_log() { return base::logger("VEKNative::host"); }

}  // namespace veknative::host
