// Updates of the program: the updater's settings, the state of the checks, the offered release
// and its installer download, the About dialog, and the other copies of the program on the
// search path: the feature's record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/update_records.hpp"
#include "base/channel.hpp"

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
};

struct UpdateSlice {
  UpdaterSettings updater_settings;
  std::vector<std::string> earlier_copies;  // other copies of the program ahead on the search path
  UpdaterState updater;
  // The running download's progress reports; polled every 120 ms while it exists.
  std::shared_ptr<base::Receiver<UpdateProgress>> download_progress;
  // When the tick asks for the next automatic check, and when it last polled the progress.
  std::optional<std::chrono::steady_clock::time_point> next_check_due;
  std::chrono::steady_clock::time_point last_progress_poll{};
};

}  // namespace veknative::app
