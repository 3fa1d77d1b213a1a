#include "startup/update_overrides.hpp"

#include <mutex>

#include "startup/text.hpp"

namespace veknative::startup {

namespace {
std::mutex g_mutex;
std::optional<UpdateOverrides> g_overrides;  // guarded by g_mutex; written once
}  // namespace

std::optional<UpdateSource> parse_update_source(std::string_view word) {
  std::string w = ascii_lower(trim_unicode(word));
  if (w == "manifest") return UpdateSource::Manifest;
  if (w == "plugin") return UpdateSource::Plugin;
  return std::nullopt;
}

void remember_update_overrides(UpdateOverrides overrides) {
  std::lock_guard lock(g_mutex);
  if (!g_overrides) g_overrides = std::move(overrides);
}

std::optional<UpdateOverrides> recorded_update_overrides() {
  std::lock_guard lock(g_mutex);
  return g_overrides;
}

}  // namespace veknative::startup
