// What the App is built from and how it reaches the Host: the command line's switches, the
// environment the program or a test hands in, the App's queue ends of the Host client, and the
// address checks the phone services share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/services.hpp"
#include "host/host_version.hpp"
#include "protocol/channel.hpp"
#include "protocol/client.hpp"
#include "protocol/host_command.hpp"
#include "protocol/host_event.hpp"
#include "base/preferences.hpp"
#include "ui/language.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::app {

using HostEndpoint = vek::wire::HostEndpoint;
// Which Host the App works with: its source, version, commit, path and note.
using HostRuntimeInfo = host::HostVersionRecord;

// The App's pair of queue ends of the Host client: commands out, events in.
struct HostLink {
  protocol::Sender<protocol::HostCommand> commands;
  // Shared with the subscription whose waker wakes the window.
  std::shared_ptr<protocol::Receiver<protocol::HostEvent>> events;
  std::shared_ptr<protocol::HostClient> client;  // the running client's thread, when one was spawned
};

// Queues one command for the Host client; dropped when no client runs or it has stopped.
void send_host_command(const std::optional<HostLink>& link, protocol::HostCommand command);
// Whether a Host client runs and takes commands.
bool host_link_open(const std::optional<HostLink>& link);

// What the App is built from: the command line's switches and texts and the known Host.
struct AppInputs {
  HostEndpoint host_endpoint;
  std::optional<std::string> session;  // --session
  std::optional<std::string> cwd;      // --cwd
  ui::UiLanguage language = ui::UiLanguage::English;
  bool light = false;
  bool open_files = false, open_settings = false, pick_image = false, trajectory = false, virtualized = false,
       auto_session = false, open_terminal = false, open_jobs = false, open_schedules = false, new_model = false;
  float window_width = 1440.0f;
  float window_height = 900.0f;
  bool relay_given = false;  // --relay
  bool host_given = false;   // the Host came by its address (--url), not started by this program
  // The process of the Host this program started (the setup screen or --launch), 0 for none: the
  // launch token goes only to what that process or its own hold the Host's port with.
  std::uint32_t launched_host_pid = 0;
  std::optional<std::string> relay_url, relay_account, relay_password, invite;
  std::optional<std::string> update_server, update_source, update_manifest, update_channel;
  // A window starts the LAN gateway, pairing, the phone preview's watch and the cast service after
  // its first frame (or a while after start, should it show none); without one they start at once.
  bool services_after_first_frame = false;
};

// Where the App finds its files and how it reaches the Host: the real program uses the
// configuration root and spawns the Host client; tests hand in a temporary root and a fake link.
struct AppEnvironment {
  std::filesystem::path config_root;
  std::optional<base::Preferences> preferences;                              // none: load_preferences()
  std::function<std::optional<HostLink>(const HostEndpoint&)> connect_host;  // none: spawn the client
  std::function<std::optional<std::string>(const char*)> env;                // none: the process environment
  std::optional<std::filesystem::path> queue_database;  // none: the usual place of the prompt queue
  AppServices services;
};

// Whether a URL's host is a loopback address ("localhost", 127.x.x.x or ::1).
bool is_loopback_url(std::string_view url);
// Whether a URL's host is this computer: loopback, the address of VEK_RELAY_HOST_BIND (brackets
// removed) or this computer's LAN address, compared without regard to case.
bool host_is_this_machine(std::string_view url, const std::optional<std::string>& relay_host_bind,
                          const std::optional<std::string>& lan_address);

}  // namespace veknative::app
