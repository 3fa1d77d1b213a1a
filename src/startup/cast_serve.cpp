#include "startup/cast_serve.hpp"

#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cast/config.hpp"
#include "cast/display.hpp"
#include "cast/store_file.hpp"
#include "cast_server/control_server.hpp"
#include "platform/screen_lock.hpp"
#include "startup/reports.hpp"

namespace veknative::startup {

int run_cast_control_server(const CastPagesStart& pages) {
  auto folder = cast::cast_dir();
  if (auto made = cast::make_cast_folders(folder); !made) return fail_with(made.error().full_text());
  auto config = cast::load_cast_config();
  cast_server::ControlServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.lan = false;  // loopback only: this mode has no LAN side
  options.cast_folder = folder;
  options.token = cast_server::new_control_token();
  options.screen_lock =
      platform::cached_screen_lock_probe(platform::login_manager_screen_lock, std::chrono::seconds(2));
  options.accept_while_locked = config.accept_while_locked;
  if (pages) options.renderer = pages();
  auto server = cast_server::spawn_control_listener(std::move(options));
  if (!server) return fail_with(server.error().full_text());
  nlohmann::json line{
      {"display", cast::own_display_id()}, {"ok", true}, {"port", (*server)->port()}, {"token", (*server)->token()}};
  std::fputs((line.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::fputs("cast control server ready; Ctrl+C to stop\n", stderr);
  std::fflush(stderr);
  for (;;) ::pause();
}

}  // namespace veknative::startup
