// The main window's cast centre over the cast stores and the cast server of this process: the
// service in its mode with the control.json handshake, casts of pictures and documents to a
// display, the receiver windows this computer shows them in, and the standby receiver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/services.hpp"
#include "cast/document.hpp"
#include "windowed/cast_launch.hpp"
#include "windowed/cast_routes.hpp"

namespace veknative::windowed {

// Starts a receiver window: the session (none for a standby receiver), the display id and the
// position of a second-screen receiver.
using ReceiverSpawner =
    std::function<Result<base::Process, std::string>(const std::optional<std::string>&, const std::string&,
                                                     const std::optional<std::pair<std::int32_t, std::int32_t>>&)>;

// `cast_dir` holds the stores; `renderer` lays out and draws document pages; `spawn` starts the
// receivers (this program in display mode by default).
// `routes` receives the gateways' routes to the cast server (may be null).
std::shared_ptr<app::CastCentre> make_cast_centre(std::filesystem::path cast_dir, cast::PageRenderer renderer,
                                                  ReceiverSpawner spawn = spawn_cast_display,
                                                  std::shared_ptr<CastRoutes> routes = nullptr);

}  // namespace veknative::windowed
