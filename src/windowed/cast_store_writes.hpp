// The cast centre's changes of the cast stores that run on a store's lane of the window's effect
// system, never on the window's thread: the registration and control handshake of the cast
// service's start, the end of its sessions at its stop, and the files of a cast. Each takes only
// paths and copies, so that the window may change or drop the centre's own state meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/cast_road.hpp"
#include "base/result.hpp"
#include "cast/config.hpp"
#include "cast/display.hpp"
#include "cast/document.hpp"
#include "cast/session_store.hpp"

namespace veknative::windowed {

// This computer's device id: its display id before the "/".
std::string device_id();

// A store's outcome as the window tells it: none, or the error's text.
template <class R>
std::optional<std::string> failure(const R& outcome) {
  if (outcome) return std::nullopt;
  return outcome.error().full_text();
}

// Registers this computer's display in the registry; a failure is logged with `warning` (a
// format with one place, the error).
Result<cast::DisplayInfo, Error> register_own_display(const std::filesystem::path& displays, const char* warning);

// Ends a session and frees the displays it was shown on, so that they show as available again.
std::optional<std::string> end_session_in(const cast::SessionStore& store, const std::filesystem::path& displays,
                                          const std::string& id);

// A server's start in the stores: this computer's display registered and the control handshake
// written, unless another live process holds it with another token. The first failure is told.
std::optional<std::string> announce_service(const std::filesystem::path& displays, const std::filesystem::path& control,
                                            const cast::ControlInfo& info);

// A server's stop in the stores: the sessions it served that are still live end, in file order
// (the first that does not is told), and the control handshake is taken back while it is ours.
std::optional<std::string> withdraw_service(const std::optional<cast::SessionStore>& served,
                                            const std::filesystem::path& displays, const std::filesystem::path& control,
                                            const std::optional<cast::ControlInfo>& info);

// The deck of a cast built and its session recorded and assigned to `asked.display_id`: what the
// stores took, or why they did not (a session that cannot be recorded is no cast: no receiver
// would find it). `in_place` names the deck a running receiver of this window's cast shows.
app::CastFilesWritten write_cast_files(const std::filesystem::path& dir, const cast::PageRenderer& renderer,
                                       const app::CastContent& content, const std::optional<std::string>& in_place,
                                       app::CastFilesWritten asked);

}  // namespace veknative::windowed
