// The window's LAN services for phones: the LAN gateway (when the Host runs on this computer) and
// LAN pairing, bound to the App's ports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/services.hpp"

namespace veknative::windowed {

class CastRoutes;

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The gateway's port for this Host and cast mode, or none when there is to be no gateway: the
// Host must be on this computer and either on a loopback address or cast to the LAN (modes 1
// and 3); VEK_PAIRING "0" turns it off; VEK_LAN_HOST_PORT gives the port (17880 when unset or
// not a number; 0 turns it off).
std::optional<std::uint16_t> lan_gateway_port_for(const std::string& host_url, std::uint8_t cast_mode,
                                                  const EnvLookup& env, const std::optional<std::string>& lan_address);

// Where the phone services listen and keep their pairings: every interface and the usual
// pairing.json for the window; tests keep them on loopback and in a scratch folder.
struct PhoneServiceOptions {
  std::string bind_address = "0.0.0.0";
  std::filesystem::path pairing_store;      // empty: pairing.json in its usual place
  std::shared_ptr<CastRoutes> cast_routes;  // the cast server's routes for every gateway started
  bool system_shortcuts = false;            // the desktop's chords are the window's to take
};

class PhoneServices : public app::WindowServices {
 public:
  explicit PhoneServices(EnvLookup env, PhoneServiceOptions options = {});
  ~PhoneServices() override;

  std::shared_ptr<app::LanGateway> start_lan_gateway(const app::PairingHost& host, std::uint8_t cast_mode) override;
  std::shared_ptr<app::PairingService> start_pairing(const app::PairingHost& host,
                                                     std::optional<std::uint16_t> lan_port) override;
  std::shared_ptr<app::CollabRooms> start_collab_service() override;
  // The copies named "veknative" on the PATH the environment gives, ahead of the running program.
  std::vector<std::string> earlier_copies_on_path() override;
  // The X server's key grabs for the screenshot chords, when the options say so.
  std::shared_ptr<app::ShortcutEvents> open_system_shortcuts() override;

 private:
  EnvLookup env_;
  PhoneServiceOptions options_;
};

}  // namespace veknative::windowed
