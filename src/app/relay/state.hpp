// The relay and mobile access: the start-up relay, the LAN gateway and pairing, the sign-in form and
// panel, the rail's badge, link prompts and the project sharing panel: the feature's record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/services.hpp"
#include "app/frame_state.hpp"
#include "app/kit/layers.hpp"
#include "relay/account_form.hpp"
#include "relay/startup_record.hpp"
#include "toolkit/core.hpp"
#include "toolkit/render/render.hpp"

namespace veknative::app {

// The running relay of the window (its connection, the connect in flight, the Host kept after a
// sign-out) and the port that connects and signs out: defined in app/relay/links.hpp.
struct RelayLinks;
class RelayConnector;

// What the mobile access panel's LAN section shows of the pairing service, apart from the
// countdowns: a phone's request handled on the service's thread changes it without the window.
struct PairingShown {
  bool running = false, lan_available = false, code_locked = false;
  std::uint32_t failed_claims = 0;
  std::optional<PairingFailure> failure;
  std::vector<PairedPhone> paired_devices;
  friend bool operator==(const PairingShown&, const PairingShown&) = default;
};

struct RelaySlice {
  std::optional<relay::RelayGuiStartup> relay_startup;  // taken from the start-up slot at creation
  std::optional<std::string> relay_trusted_host;        // remembered in relay-gui.json
  std::shared_ptr<LanGateway> lan_gateway;
  relay::AccountForm account_form;
  std::optional<std::uint8_t> phone_auth_focus;  // the relay panel's focused control
  std::shared_ptr<RelayLinks> links;             // made on first use
  std::shared_ptr<RelayConnector> connector;     // none: the real one, made on first use
  bool relay_connecting = false;                 // a connect runs on its thread
  std::optional<toolkit::ImageHandle> captcha_image;
  std::optional<std::string> relay_public_address;
  std::shared_ptr<PairingService> pairing_service;
  bool pairing_starting = false;  // the service is being started on the pairing lane
  // The Host and LAN port a switch of Host moved the window onto while the service started: it
  // takes them up once it runs.
  std::optional<std::pair<PairingHost, std::optional<std::uint16_t>>> pairing_moved;
  bool pairing_request_shown = false;  // the last pairing tick saw a pending request
  PairingShown pairing_shown;          // as the last pairing tick saw it
  bool pairing_requests_open = false;  // the mobile access panel's LAN pairing section is unfolded
  RelayBadgeState relay_badge;
};

}  // namespace veknative::app
