// The self-update as the App sees it: the settings a check is made with, the release a check
// offers, the check's answer and error, and the progress of an installer download. Plain values;
// the update service's own records stay behind the updater port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veknative::app {

// Where update checks go: the command line's update options over the built-in defaults.
struct UpdaterSettings {
  std::string update_server;
  std::optional<std::string> update_source, update_manifest, update_channel;
  bool automatic_check = false;
  friend bool operator==(const UpdaterSettings&, const UpdaterSettings&) = default;
};

// How urgently a release is offered; Force makes it a required update.
enum class ReleaseMode : std::uint8_t { Unknown = 0, Notify = 1, Voluntary = 2, Force = 3 };

struct UpdateRelease {
  std::string version;
  std::string version_id;    // the policy service's id; empty for a manifest release
  std::string download_url;  // the installer; blank: the release has none
  std::optional<std::string> changelog;
  std::optional<std::uint64_t> size;
  ReleaseMode mode = ReleaseMode::Voluntary;
  // The release carries a valid SHA-256 digest of its installer: only then is the installer
  // downloaded and run from the program; otherwise its download page is opened in the browser.
  bool verifiable = false;
  bool required() const { return mode == ReleaseMode::Force; }
  friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

// The answer of one check: the release offered (none: up to date) and the interval the source
// asks checks to keep.
struct UpdateCheck {
  std::optional<UpdateRelease> release;
  std::optional<std::uint64_t> check_interval_secs;
  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

// A failed check, as its display text ("network error: …"). `no_server`: this build names no
// update server (its built-in address is a placeholder that never resolves), so no check can be
// made at all.
struct UpdateError {
  std::string text;
  bool no_server = false;
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// One progress report of the installer download.
struct UpdateProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

// The usage events the update service counts.
enum class UpdateUsage : std::uint8_t { Download = 0, Install = 1 };

}  // namespace veknative::app
