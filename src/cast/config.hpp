// The cast settings ("config.json", with the environment's overrides), the control listener's
// record ("control.json") and the window in which requests are accepted while the workstation
// is locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::cast {

enum class CastServiceMode { Off, Lan, Relay, Both };
std::string_view service_mode_word(CastServiceMode m);
std::optional<CastServiceMode> service_mode_from_word(std::string_view w);

struct CastConfig {
  std::uint32_t version = 1;
  std::optional<std::string> public_base;
  bool accept_while_locked = false;
  CastServiceMode service = CastServiceMode::Both;
  friend bool operator==(const CastConfig&, const CastConfig&) = default;
};

struct ControlInfo {
  std::uint32_t version = 1;
  std::uint16_t port = 0;
  std::string token;
  std::optional<std::uint32_t> pid;
  friend bool operator==(const ControlInfo&, const ControlInfo&) = default;
};

struct AcceptWindow {
  std::atomic<std::uint64_t> until{0};
  std::atomic<std::uint64_t> refused{0};
};

Result<CastConfig, std::string> read_cast_config(std::string_view text);
std::string write_cast_config_text(const CastConfig& c);
Result<ControlInfo, std::string> read_control_info(std::string_view text);
std::string write_control_info_text(const ControlInfo& c);

// Missing, unreadable or corrupt: the defaults, silently.
CastConfig load_cast_config();
CastConfig load_cast_config_at(const std::filesystem::path& path);
Result<void, Error> save_cast_config(const CastConfig& config);
Result<void, Error> save_cast_config_at(const std::filesystem::path& path, const CastConfig& config);
// The record as a change saved it, and where the file that stood there went when it could not be
// read (none when it read or was missing).
struct CastConfigChange {
  CastConfig config;
  std::optional<std::filesystem::path> damaged_kept_as;
};
// Load, `change`, save under the lock of "config.json" (its ".lock" companion), so two writers in
// any threads or processes never lose each other's change. A file that is there but does not read
// is not written over: it is moved aside beside it ("config.json.damaged", or "-2", "-3"... after
// it when that name is taken) for the user to mend, named in the log, and the change is saved on
// the defaults; when it cannot be moved, nothing is written and the move's error is returned.
Result<CastConfigChange, Error> change_cast_config(const std::function<void(CastConfig&)>& change);
Result<CastConfigChange, Error> change_cast_config_at(const std::filesystem::path& path,
                                                      const std::function<void(CastConfig&)>& change);
CastServiceMode cast_service_from_env(const CastConfig& config);
std::optional<std::string> cast_public_base_from_env(const CastConfig& config);

Result<void, Error> write_control_info(const std::filesystem::path& path, const ControlInfo& info);
std::optional<ControlInfo> read_control_info_file(const std::filesystem::path& path);

void open_accept_window(AcceptWindow& window, std::uint64_t minutes);

}  // namespace veknative::cast
