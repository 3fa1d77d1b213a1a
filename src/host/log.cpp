#include "host/log.hpp"

#include <spdlog/spdlog.h>

namespace veknative::host {

std::shared_ptr<spdlog::logger> host_log() {
  static constexpr const char* kName = "VEKNative::host";
  if (auto l = spdlog::get(kName)) return l;
  auto def = spdlog::default_logger();
  auto l = std::make_shared<spdlog::logger>(kName, def->sinks().begin(), def->sinks().end());
  l->set_level(def->level());
  try {
    spdlog::register_logger(l);
  } catch (const spdlog::spdlog_ex&) {
    if (auto existing = spdlog::get(kName)) return existing;
  }
  return l;
}

}  // namespace veknative::host
