#include "startup/update_overrides.hpp"

#include <mutex>

namespace veknative::startup {

namespace {
std::mutex g_mutex;
std::optional<UpdateOverrides> g_overrides;  // guarded by g_mutex; written once
}  // namespace

void remember_update_overrides(UpdateOverrides overrides) {
  self_update::store_update_overrides(overrides.source, overrides.manifest);
  std::lock_guard lock(g_mutex);
  if (!g_overrides) g_overrides = std::move(overrides);
}

std::optional<UpdateOverrides> recorded_update_overrides() {
  std::lock_guard lock(g_mutex);
  return g_overrides;
}

}  // namespace veknative::startup
