#include "platform/screen_lock.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "base/process.hpp"

namespace veknative::platform {

ScreenLock screen_lock_from_hint(std::string_view value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.remove_suffix(1);
  if (value == "yes") return ScreenLock::Locked;
  if (value == "no") return ScreenLock::Unlocked;
  return ScreenLock::Unknown;
}

ScreenLock login_manager_screen_lock() {
#ifdef _WIN32
  return ScreenLock::Unknown;
#else
  const char* id = std::getenv("XDG_SESSION_ID");
  base::ProcessSpec spec;
  spec.program = "loginctl";
  spec.args = {"show-session", id && *id ? id : "auto", "--property=LockedHint", "--value"};
  spec.err = base::Stdio::Null;
  auto ran = base::run_process(spec, std::chrono::milliseconds(1000));
  if (!ran || ran->timed_out || base::exit_code_of(ran->status) != 0) return ScreenLock::Unknown;
  return screen_lock_from_hint(ran->out);
#endif
}

ScreenLockProbe cached_screen_lock_probe(ScreenLockProbe ask, std::chrono::milliseconds keep) {
  struct Cache {
    std::mutex mutex;
    bool have = false;
    ScreenLock last = ScreenLock::Unknown;
    std::chrono::steady_clock::time_point at;
  };
  auto cache = std::make_shared<Cache>();
  return [ask = std::move(ask), keep, cache] {
    std::lock_guard lock(cache->mutex);
    auto now = std::chrono::steady_clock::now();
    if (!cache->have || now - cache->at >= keep) {
      cache->last = ask ? ask() : ScreenLock::Unknown;
      cache->have = true;
      cache->at = now;
    }
    return cache->last;
  };
}

}  // namespace veknative::platform
