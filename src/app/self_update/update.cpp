// Handlers of the update check, the update dialog, the installer download and the install
// hand-over, on the updates record.
#include "app/self_update/update.hpp"

#include <algorithm>
#include <utility>

#include "app/core/services.hpp"
#include "app/core/tasks.hpp"
#include "app/settings/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/view.hpp"
#include "app/core/window_messages.hpp"
#include "base/export_files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "ui/helpers.hpp"
#include "ui/label_join.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_keys/update.hpp"
#include "ui/texts.hpp"

namespace veknative::app::self_update {

namespace {

using ui::UiTextKey;
namespace text_key = ui::text_key;
using State = InstallerDownload::State;

// Error texts in the status line are cut to this many characters.
constexpr std::size_t kStatusErrorChars = 160;
// The lane the install helper's files are written on.
constexpr const char* kUpdateHelperStore = "update helper";

std::string cut(std::string_view text) { return ui::truncate_chars(text, kStatusErrorChars); }

// A release is offered; it stays offered while a later check runs or fails.
bool offered(const UpdaterState& u) { return u.offer.has_value(); }
bool offered_required(const UpdaterState& u) { return offered(u) && u.offer->required(); }

// Reports one usage event to the update service; nothing without a version id. Its answer is
// not used, so the task delivers no message.
Task track_update(Context& context, const UpdateSlice& state, UpdateUsage event, const std::string& version_id) {
  if (version_id.empty()) return Task::none();
  return Task::perform([updater = context.services.updater, settings = state.updater_settings, event, version_id](
                           std::function<void(toolkit::Msg)>) { updater->track(settings, event, version_id); });
}

// The version id of the offered release; empty when none is offered.
std::string offered_version_id(const UpdaterState& u) { return offered(u) ? u.offer->version_id : std::string(); }

}  // namespace

Task begin_update_check(UpdateSlice& state, Context& context, bool interactive) {
  auto& u = state.updater;
  if (u.status == CheckStatus::Checking) return Task::none();
  u.manual_check = interactive;
  u.error.clear();
  u.no_server = false;
  u.status = CheckStatus::Checking;  // an offered release stays until the answer replaces it
  state.next_check_due.reset();      // the next automatic one counts from the answer
  return run_async(
      [updater = context.services.updater, settings = state.updater_settings](std::function<void(Message)> done) {
        updater->check(settings, [done = std::move(done)](Result<UpdateCheck, UpdateError> result) {
          done(msg::UpdateCheckResult(std::move(result)));
        });
      },
      [](std::string what) {
        return msg::UpdateCheckResult(Result<UpdateCheck, UpdateError>(err(UpdateError{std::move(what)})));
      });
}

void postpone_update(UpdaterState& u) {
  if (!offered(u) || u.offer->required()) return;
  u.dismissed_version = u.offer->version;
  u.dialog_open = false;
  u.confirm_quit = false;
  u.download = InstallerDownload{};
}

// The automatic check's timer: a timer come early, or checks turned off, start nothing.
Task update_check_auto(UpdateSlice& s, Context& c, Message&) {
  if (!s.updater_settings.automatic_check || !s.next_check_due) return Task::unchanged();
  if (c.services.clock->now() < *s.next_check_due) return Task::unchanged();
  return begin_update_check(s, c, false);
}
Task update_check_now(UpdateSlice& s, Context& c, Message&) { return begin_update_check(s, c, true); }

Task update_check_result(UpdateSlice& s, Context& c, Message& m) {
  auto& u = s.updater;
  auto& result = m.get<kind::UpdateCheckResult>();
  const bool manual = std::exchange(u.manual_check, false);
  u.last_check = c.services.clock->now();
  if (result.ok()) {
    auto& check = result.value();
    u.check_interval_secs = check.check_interval_secs;
    u.error.clear();
    if (check.release) {
      // Another release than the one offered before starts its download state over.
      if (u.offer && u.offer->version != check.release->version && u.download.state != State::Downloading) {
        u.download = InstallerDownload{};
        u.confirm_quit = false;
      }
      u.offer = std::move(check.release);
      u.status = CheckStatus::Available;
      if (u.offer->required() || u.dismissed_version != u.offer->version) u.dialog_open = true;
    } else {
      u.status = CheckStatus::UpToDate;
      u.offer.reset();
      u.dialog_open = false;
      u.confirm_quit = false;
    }
  } else if (result.error().no_server) {
    // Nothing to ask: not a failure of the check, and no later check would fare better.
    u.status = CheckStatus::Failed;
    u.no_server = true;
    u.error = result.error().text;
  } else if (u.offer) {
    u.status = CheckStatus::Available;  // a failed check hides no release already found
    u.error = result.error().text;      // shown under the release as the last check's failure
  } else {
    u.status = CheckStatus::Failed;
    u.error = result.error().text;
  }
  // The answer starts the period to the next automatic check.
  if (s.updater_settings.automatic_check && !u.no_server)
    s.next_check_due = c.services.clock->now() + update_check_period(u);
  if (!manual) return Task::none();
  switch (u.status) {
    case CheckStatus::UpToDate: c.effects.status(text_key::YoureOnLatestVersion); break;
    case CheckStatus::Available:
      c.effects.status(text_key::VersionVVersionAvailable, {{"version", u.offer->version}});
      break;
    case CheckStatus::Failed:
      if (u.no_server) {
        c.effects.status(text_key::NoUpdateServerConfigured);
        break;
      }
      c.effects.status(NoticeText(text_key::LabelDetail, {{"detail", ui::quoted(cut(u.error))}})
                           .with("label", text_key::UpdateCheckFailed));
      break;
    default: c.effects.status(text_key::UpdateCheckFinished);
  }
  return Task::none();
}

Task update_show(UpdateSlice& s, Context&, Message&) {
  auto& u = s.updater;
  if (!offered(u) || u.offer->required()) return Task::none();
  u.dismissed_version.reset();
  u.dialog_open = true;
  return Task::none();
}

Task update_required_review(UpdateSlice& s, Context&, Message&) {
  auto& u = s.updater;
  if (!offered_required(u)) return Task::none();
  u.required_review = true;
  u.dialog_open = true;
  return Task::none();
}

Task update_required_later(UpdateSlice& s, Context&, Message&) {
  auto& u = s.updater;
  if (!offered_required(u)) return Task::none();
  u.dialog_open = false;
  u.confirm_quit = false;
  u.required_review = false;
  return Task::none();
}

Task update_skip_version(UpdateSlice& s, Context&, Message&) {
  if (!offered(s.updater) || s.updater.offer->required()) return Task::none();
  postpone_update(s.updater);
  s.download_progress.reset();  // a running download's reports are no longer shown
  return Task::none();
}

Task update_download(UpdateSlice& s, Context& c, Message&) {
  auto& u = s.updater;
  // Without a digest nothing proves the file is the release's: the dialog offers its page instead.
  if (u.download.state == State::Downloading || !offered(u) || !u.offer->verifiable) return Task::none();
  UpdateRelease release = *u.offer;
  u.download = InstallerDownload{};
  u.download.state = State::Downloading;
  u.confirm_quit = false;
  auto [sender, receiver] = base::make_channel<UpdateProgress>();
  s.download_progress = std::make_shared<base::Receiver<UpdateProgress>>(std::move(receiver));
  Task download = run_async(
      [updater = c.services.updater, settings = s.updater_settings, release,
       sender = std::move(sender)](std::function<void(Message)> done) {
        updater->download(
            settings, release, [sender](UpdateProgress p) mutable { sender.send(p); },
            [done = std::move(done)](Result<std::filesystem::path> result) {
              done(msg::UpdateDownloadResult(std::move(result)));
            });
      },
      [](std::string what) { return msg::UpdateDownloadResult(Result<Path>(err(std::move(what)))); });
  std::vector<Task> tasks;
  tasks.push_back(std::move(download));
  tasks.push_back(track_update(c, s, UpdateUsage::Download, release.version_id));
  return Task::batch(std::move(tasks));
}

Task update_download_progress_tick(UpdateSlice& s, Context&, Message&) {
  if (!s.download_progress) return Task::none();
  std::optional<UpdateProgress> last;
  while (auto p = s.download_progress->try_recv()) last = *p;
  if (last && s.updater.download.state == State::Downloading) {
    s.updater.download.received = last->received;
    s.updater.download.total = last->total;
  }
  return Task::none();
}

Task update_download_result(UpdateSlice& s, Context& c, Message& m) {
  auto& u = s.updater;
  s.download_progress.reset();
  u.confirm_quit = false;
  auto& result = m.get<kind::UpdateDownloadResult>();
  u.download = InstallerDownload{};
  if (result.ok()) {
    u.download.state = State::Downloaded;
    u.download.installer = result.value();
    c.effects.status(text_key::InstallerDownloadedPathClick, {{"path", base::tilde_path(u.download.installer)}});
  } else {
    u.download.state = State::DownloadFailed;
    u.download.error = result.error();
    u.download.not_the_release = c.services.updater->not_the_release(u.download.error);
    if (u.download.not_the_release) {
      // The numbers and digests are for the log; the user is told what became of the file.
      base::logger("VEKNative::app")->warn("installer download refused: {}", u.download.error);
      c.effects.status(text_key::DownloadDidNotMatch);
    } else {
      c.effects.status(text_key::InstallerDownloadFailedMessage, {{"message", cut(u.download.error)}});
    }
  }
  return Task::none();
}

Task update_install_confirm_open(UpdateSlice& s, Context&, Message&) {
  if (s.updater.download.installer_path()) s.updater.confirm_quit = true;
  return Task::none();
}

// The helper's files (the installer's copy, its script) are written and the helper started on the
// blocking pool, never on the window's thread; the window quits once it runs (UpdateHelperStarted).
Task update_install_and_restart(UpdateSlice& s, Context& c, Message&) {
  auto& u = s.updater;
  const auto installer = u.download.installer_path();
  if (!installer || !offered(u) || !u.offer->verifiable || s.helper_starting) return Task::none();
  s.helper_starting = true;
  const auto& updater = *c.services.updater;
  c.effects.write_store(
      kUpdateHelperStore,
      [port = c.services.updater, installer = *installer, pid = updater.process_id(),
       executable = updater.executable()] {
        Status started = port->launch_helper(installer, pid, executable);
        return started ? std::nullopt : std::optional(started.error());
      },
      [](std::optional<std::string> error) { return Message(msg::UpdateHelperStarted(std::move(error))); });
  return Task::none();
}

Task update_helper_started(UpdateSlice& s, Context& c, Message& m) {
  auto& u = s.updater;
  s.helper_starting = false;
  const auto installer = u.download.installer_path();
  if (const auto& error = m.get<kind::UpdateHelperStarted>()) {
    if (!installer) return Task::none();
    u.download.state = State::InstallFailed;
    u.download.error = *error;
    c.effects.status(text_key::CouldNotStartInstaller, {{"message", cut(*error)}});
    return Task::none();
  }
  // The helper waits for this program to end: it quits whatever changed meanwhile.
  std::vector<Task> tasks;
  if (installer) {
    u.download.state = State::InstallStarted;
    u.download.error.clear();
    base::logger("VEKNative::app::update")
        ->info("quitting so the detached updater can install (installer: {})", installer->string());
  }
  u.confirm_quit = false;
  if (offered(u)) tasks.push_back(track_update(c, s, UpdateUsage::Install, offered_version_id(u)));
  tasks.push_back(deliver(msg::AppQuit()));  // releases the keep-awake request and ends the program
  return Task::batch(std::move(tasks));
}

Task update_install_confirm_close(UpdateSlice& s, Context&, Message&) {
  s.updater.confirm_quit = false;
  return Task::none();
}

Task update_reveal_installer(UpdateSlice& s, Context& c, Message&) {
  const auto installer = s.updater.download.installer_path();
  if (!installer) return Task::none();
  const auto folder = installer->has_parent_path() ? installer->parent_path() : *installer;
  Status shown = c.services.updater->reveal(*installer);
  // Shown on the window's status line; a failure marked as one.
  c.effects.notice(
      StatusNotice{shown ? NoticeText(text_key::OpenedInstallersFolderPath, {{"path", base::tilde_path(folder)}})
                         : NoticeText(text_key::CouldNotOpenInstallers, {{"message", cut(shown.error())}}),
                   {},
                   std::nullopt,
                   !shown.ok()});
  return Task::none();
}

Task update_open_download_page(UpdateSlice& s, Context& c, Message&) {
  const auto& u = s.updater;
  if (!offered(u)) return Task::none();
  const std::string url(base::trim_unicode(u.offer->download_url));
  if (url.empty()) {
    c.effects.status(text_key::ReleaseHasNoDownloadURLCheck);
    return Task::none();
  }
  Status opened = c.services.updater->open_url(url);
  if (!opened) {
    c.effects.status(text_key::CouldNotOpenBrowser, {{"message", cut(opened.error())}});
    return Task::none();
  }
  c.effects.status(text_key::OpenedDownloadPageIn);
  return track_update(c, s, UpdateUsage::Install, u.offer->version_id);
}

Task update_open_settings(UpdateSlice&, Context&, Message&) { return deliver(msg::SettingsOpen()); }

Task update_overlay_open(UpdateSlice&, Context& c, Message&) {
  c.effects.close_popovers();
  c.overlay = overlay::UpdateDialog{};
  return Task::none();
}

Task update_overlay_close(UpdateSlice&, Context& c, Message&) {
  close_overlay<overlay::UpdateDialog>(c.overlay);
  return Task::none();
}

std::chrono::seconds update_check_period(const UpdaterState& u) {
  const std::uint64_t secs = u.check_interval_secs.value_or(1800);
  return std::chrono::seconds(std::max<std::uint64_t>(secs, 300));
}

}  // namespace veknative::app::self_update
