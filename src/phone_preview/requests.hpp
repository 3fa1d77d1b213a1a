// The phone's requests through the exchange folder and the program's answers: the choice of
// source, the remote-control grant, the web ticket and the queue of input batches.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "phone_preview/exchange.hpp"
#include "phone_preview/input_event.hpp"

namespace veknative::phone_preview {

inline constexpr std::chrono::seconds kControlGrantLifetime{300};
inline constexpr std::chrono::seconds kWebTicketLifetime{120};
inline constexpr std::size_t kMaxBatchFiles = 16;

// Takes `target-request.json` when it differs from the choice in force: the choice changes,
// `target.json` is rewritten and the request removed (true). An equal request stays on disk.
bool apply_target_request(PreviewState& state);
// Its two halves: the choice read and put in force in memory (the new one, none when the request
// is missing, unreadable or equal to it), then written to `target.json` and its request removed,
// unless the phone has asked for another one since. The write's failure is returned (the request
// is removed all the same).
std::optional<SelectedTarget> take_target_request(PreviewState& state);
Status write_target_choice(const PreviewState& state, const SelectedTarget& chosen);

// Control is allowed only while the preview is on and the `control` setting is on. (Without a
// settings file nothing allows it: a running pairing service turns the preview on, never control.)
bool control_allowed(const PreviewState& state);
// `control-request.json` modified at most 60 s before `wall_now` (a future time does not count).
bool control_request_pending(const PreviewState& state, WallTime wall_now);
// Writes the grant {"expiresAt","granted","since"} and removes the request.
Status write_control_grant(const PreviewState& state, std::uint64_t now_ms, std::chrono::milliseconds lifetime);
// `control.json` holds `granted` true and an integer `expiresAt` after `now_ms`.
bool control_grant_state(const PreviewState& state, std::uint64_t now_ms);
// Removes the grant, the request and the input folder; failures are ignored.
void revoke_control(const PreviewState& state);
// On, allowed and granted now.
bool remote_control_active(const PreviewState& state, std::uint64_t now_ms);

// `web-request.json` modified at most 60 s before `wall_now`.
bool web_request_pending(const PreviewState& state, WallTime wall_now);
// Writes `web-ticket.json` (the launch token and its expiry, or the refusal without a token) and
// removes the request.
Status write_web_ticket(const PreviewState& state, const std::optional<std::string>& launch_token, std::uint64_t now_ms,
                        std::chrono::milliseconds lifetime);
// Removes `web-ticket.json` once its expiry has passed (or when it holds no readable expiry and is
// no refusal), so the launch token does not stay on disk: true when it was removed.
bool expire_web_ticket(const PreviewState& state, std::uint64_t now_ms);
// The expiry (ms since the epoch) of the launch token that `web-ticket.json` holds; none for no
// ticket, a refusal or a ticket without a readable expiry.
std::optional<std::uint64_t> web_ticket_expiry(const PreviewState& state);

// Reads and removes at most 16 batch files of `input` (names ending in ".json", in byte order) and
// returns their valid events in order; the rest wait for the next call.
std::vector<InputEvent> read_input_events(const PreviewState& state);
// The same, from the exchange folder `dir` (what a thread of its own is handed).
std::vector<InputEvent> read_input_events_in(const std::filesystem::path& dir);

// Where input for the program's own window lands: the window's origin and the last frame's size in
// its logical units; "no frame has been captured yet" before the first frame encoding started.
struct InputRect {
  float x = 0, y = 0, width = 0, height = 0;
};
Result<InputRect> app_input_rect(const PreviewState& state);

}  // namespace veknative::phone_preview
