// The updater's checks: their state, the offered release and the download of its installer, as
// the update feature keeps them and the settings window's About card shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/update_records.hpp"

namespace veknative::app {

enum class CheckStatus : std::uint8_t { NotChecked = 0, Checking = 1, Available = 2, UpToDate = 3, Failed = 4 };

// The installer of the offered release, from the first download to the helper's start.
struct InstallerDownload {
  enum class State : std::uint8_t {
    Idle = 0,
    Downloading = 1,
    Downloaded = 2,
    InstallStarted = 3,
    DownloadFailed = 4,
    InstallFailed = 5,
  };
  State state = State::Idle;
  std::uint64_t received = 0;          // Downloading
  std::optional<std::uint64_t> total;  // Downloading, once the size is known
  std::filesystem::path installer;     // Downloaded, InstallStarted, InstallFailed
  std::string error;                   // DownloadFailed, InstallFailed
  // DownloadFailed: what came is not the release's file and was discarded; another try from the
  // same address gets the same file, so the release's page is offered instead.
  bool not_the_release = false;
  // The saved installer, when the state has one.
  std::optional<std::filesystem::path> installer_path() const {
    if (state == State::Downloaded || state == State::InstallStarted || state == State::InstallFailed) return installer;
    return std::nullopt;
  }
  friend bool operator==(const InstallerDownload&, const InstallerDownload&) = default;
};

struct UpdaterState {
  CheckStatus status = CheckStatus::NotChecked;
  std::optional<UpdateRelease> offer;  // the release last offered; kept while a later check runs
  std::string error;                   // Failed: the check's error text
  std::string current_version;
  std::optional<std::string> dismissed_version;  // "Later": not offered again by itself
  bool dialog_open = false;
  bool confirm_quit = false;     // the quit-before-install confirmation
  bool required_review = false;  // the user opened a required update from the left rail
  bool manual_check = false;     // the running check was asked for: its outcome goes to the status line
  InstallerDownload download;
  std::optional<std::chrono::steady_clock::time_point> last_check;
  std::optional<std::uint64_t> check_interval_secs;  // the source's interval
  bool no_server = false;                            // the last check found no update server configured in this build
  // The last check reached the source and it gave its interval: only then does the window tell
  // when the source suggests checking again.
  bool interval_answered() const {
    return check_interval_secs && error.empty() && !no_server &&
           (status == CheckStatus::UpToDate || status == CheckStatus::Available);
  }
};

}  // namespace veknative::app
