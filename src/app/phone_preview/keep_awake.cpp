// Keep-awake: the system's sleep assertion from the interface choice and the App's activity.
#include "app/phone_preview/keep_awake.hpp"

#include "app/phone_preview/state.hpp"
#include "base/log.hpp"

namespace veknative::app {

bool keep_awake_due(const PreviewSlice& preview, std::chrono::steady_clock::time_point now, bool force) {
  return force || !preview.keep_awake_checked_at || now - *preview.keep_awake_checked_at >= std::chrono::seconds(2);
}

void keep_awake_tick(PreviewSlice& preview, std::uint8_t mode, bool busy, std::chrono::steady_clock::time_point now) {
  preview.keep_awake_checked_at = now;
  const bool wanted = mode == 0 ? false : mode == 1 ? busy : true;
  if (!preview.keep_awake.has_inhibitor())
    preview.keep_awake.set_inhibitor(platform::system_sleep_inhibitor(preview.search_path.value_or("")));
  if (auto report = preview.keep_awake.apply(wanted, now)) {
    base::logger("VEKNative::app")
        ->info("system sleep assertion changed: active={} failed={} api={} detail={}", report->active, report->failed,
               report->api, report->detail);
  }
}

}  // namespace veknative::app
