// Handlers of the update check, the update dialog, the installer download and the install
// hand-over, on the updates record. The work runs behind the updater port; status lines go into
// the sink.
#pragma once

#include <chrono>
#include <optional>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"

#define VEK_SELF_UPDATE_HANDLERS(X) \
  X(UpdateCheckAuto, update_check_auto) \
  X(UpdateCheckNow, update_check_now) \
  X(UpdateCheckResult, update_check_result) \
  X(UpdateShow, update_show) \
  X(UpdateRequiredReview, update_required_review) \
  X(UpdateRequiredLater, update_required_later) \
  X(UpdateSkipVersion, update_skip_version) \
  X(UpdateDownload, update_download) \
  X(UpdateDownloadProgressTick, update_download_progress_tick) \
  X(UpdateDownloadResult, update_download_result) \
  X(UpdateInstallConfirmOpen, update_install_confirm_open) \
  X(UpdateInstallAndRestart, update_install_and_restart) \
  X(UpdateHelperStarted, update_helper_started) \
  X(UpdateInstallConfirmClose, update_install_confirm_close) \
  X(UpdateRevealInstaller, update_reveal_installer) \
  X(UpdateOpenDownloadPage, update_open_download_page) \
  X(UpdateOpenSettings, update_open_settings) \
  X(UpdateOverlayOpen, update_overlay_open) \
  X(UpdateOverlayClose, update_overlay_close)

namespace veknative::app::self_update {

using toolkit::Task;

#define VEK_DECLARE_UPDATE_HANDLER(Kind, fn) Task fn(UpdateSlice& state, Context& context, Message& message);
VEK_SELF_UPDATE_HANDLERS(VEK_DECLARE_UPDATE_HANDLER)
#undef VEK_DECLARE_UPDATE_HANDLER

// The check task, or none while a check runs; `interactive` puts its outcome in the status line.
Task begin_update_check(UpdateSlice& state, Context& context, bool interactive);
// "Later" on an offered release that is not required: not offered again by itself, the dialog
// closes and the download state starts over.
void postpone_update(UpdaterState& state);

// The interval between automatic checks (the first comes about 2 s after start, then every
// 1800 s or the source's interval, never under 300 s; the window's timer waits for
// `next_check_due`).
std::chrono::seconds update_check_period(const UpdaterState& state);

}  // namespace veknative::app::self_update
