// The cast server: a loopback control listener and an optional LAN listener over one router of
// the cast routes, its handle (dropping it stops both and joins their threads and jobs), the
// owner's control token, and "control.json", through which other programs find a running server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "cast/config.hpp"
#include "cast_server/state.hpp"

namespace veknative::cast_server {

struct ControlServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  bool lan = true;  // also listen on 0.0.0.0 and give new sessions a LAN link
  std::filesystem::path cast_folder;
  std::string token;
  platform::ScreenLockProbe screen_lock;
  bool accept_while_locked = false;
  cast::PageRenderer renderer;
};

class ControlServerHandle {
 public:
  ~ControlServerHandle();
  ControlServerHandle(const ControlServerHandle&) = delete;
  ControlServerHandle& operator=(const ControlServerHandle&) = delete;

  const std::string& token() const;
  std::uint16_t port() const;                     // the control port on 127.0.0.1
  std::optional<std::uint16_t> lan_port() const;  // none without a LAN listener
  const std::optional<std::string>& lan_base() const;
  const CastServerState& state() const;
  void stop();

  struct Impl;
  explicit ControlServerHandle(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// A fresh control token: 32 lower-case hexadecimal digits from the system's random source.
std::string new_control_token();

// Errors: "bind cast control server on {host}:{port}" with the system's reason as the cause.
Result<std::unique_ptr<ControlServerHandle>, Error> spawn_control_listener(ControlServerOptions options);

// "control.json" names a live server only when its process is alive and its port answers the
// health route with {"ok": true}; the token is never sent while checking.
std::optional<cast::ControlInfo> read_live_control_info(const std::filesystem::path& path);
// Deletes the file only while it still holds this token.
void remove_control_info_if_ours(const std::filesystem::path& path, const cast::ControlInfo& info);

// The server this process runs, for other parts of the process.
void set_current_control_info(cast::ControlInfo info);
void clear_current_control_info();
std::optional<cast::ControlInfo> current_control_info();
// The server this process runs, else the one `control_json` names while it answers (another
// process's, such as a headless cast server).
std::optional<cast::ControlInfo> reachable_control_info(const std::filesystem::path& control_json);

}  // namespace veknative::cast_server
