// The records a cast travels with from the main window to the cast service: the pages or the
// document to show, the displays of the registry, the second screen of this computer and what
// went wrong. Of the cast service only its plain records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cast/annotation.hpp"
#include "cast/display.hpp"
#include "cast/document.hpp"
#include "cast/grant.hpp"
#include "cast/session.hpp"
#include "toolkit/core.hpp"
#include "toolkit/render/render.hpp"

namespace veknative::app {

// One page of a cast deck: an encoded picture with its label.
struct CastPage {
  std::string label;
  std::shared_ptr<const std::vector<std::uint8_t>> image;
  std::string format;  // "png", "jpg", "gif" or "webp"; empty when not known
};

// What a cast carries: pictures (one page each) or a document with its title.
struct CastContent {
  std::vector<CastPage> pictures;
  struct Document {
    std::string text;
    std::string title;
  };
  std::optional<Document> document;  // present: a document cast
};

// A cast display of the display registry: the registry's own record.
using DisplayInfo = cast::DisplayInfo;
using cast::DisplayKind;

// A monitor of this computer that a receiver window can be opened on.
struct CastMonitor {
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const CastMonitor&, const CastMonitor&) = default;
};

// Why a cast did not start: the cast session could not be made, or the receiver window could not
// be opened (`window`).
struct CastFailure {
  bool window = false;
  std::string reason;
};

// What the stores took of a cast: its deck's files, its session and the display's assignment
// (the session id is the deck's); or why it was not cast.
struct CastFilesWritten {
  std::string session_id;
  std::string display_id;       // the display the session goes to
  std::size_t pages = 0;        // the deck's pages
  bool receiver_alive = false;  // a receiver of this window's cast ran when it was asked: it shows the new deck
  std::optional<CastMonitor> second_screen;  // the second screen it goes to as well
  std::optional<std::string> error;
  friend bool operator==(const CastFilesWritten&, const CastFilesWritten&) = default;
};

// A change of the cast stores that a call on the window's thread leaves to a store's lane: it holds
// what it needs (paths and copies), never the cast centre's own state. None, or why the stores
// were not changed.
using CastStoreWork = std::function<std::optional<std::string>()>;

// The reason a receiver window cannot start when this program's file was rebuilt or replaced
// since it started (and VEK_BIN names no program): a code the window words.
inline constexpr std::string_view kReceiverProgramReplaced = "receiver_program_replaced";
// The reason a document cast fails when the document holds nothing to show.
inline constexpr std::string_view kNothingToCast = cast::kNothingToCast;

// The session shown by the cast remote: what the stores hold for it (its page, page count, curtain
// and the strokes of the page) and the remote's own view of the page (zoom, pan, the stroke being
// drawn, whether the canvas draws or pans).
struct CastRemoteView {
  std::string session_id;
  std::optional<toolkit::ImageHandle> page_image;  // the current page's picture, when it loads
  toolkit::Size image_size{912, 513};              // the page's size in pixels
  std::vector<cast::Stroke> strokes;               // of the current page, in store order
  std::vector<std::pair<double, double>> ink;      // the stroke being drawn, in page coordinates
  std::optional<std::string> annotation_error;     // the last failure of adding a stroke
  toolkit::Point pan;                              // offset of the page image
  std::int32_t page = 1;                           // counted from 1
  std::int32_t pages = 0;
  float zoom = 1.0f;        // 1.0 to 6.0
  bool curtain = false;     // the receiver shows a blank screen
  bool annotating = false;  // the canvas draws instead of panning
};

// The cast centre page's copy of the stores: the live sessions, the displays (this computer's main
// display first, then online before offline, then by name), the grants, and the casts the locked
// screen turned away with the time until which it lets them through.
// A device (a TV, a box) waiting for the owner to approve its QR sign-in.
struct PendingSignIn {
  std::string name;
  std::string platform;
  std::string user_code;         // the six digits the device shows
  std::uint64_t expires_at = 0;  // Unix seconds
  friend bool operator==(const PendingSignIn&, const PendingSignIn&) = default;
};

struct CastSnapshot {
  std::vector<cast::CastSession> sessions;
  std::vector<PendingSignIn> sign_ins;  // pending and not expired, oldest first
  std::vector<DisplayInfo> displays;
  std::vector<cast::GrantInvite> grants;
  std::uint64_t locked_refusals = 0;
  std::uint64_t allowed_until = 0;  // Unix seconds
  std::uint8_t service_mode = 3;    // 0 off, 1 LAN only, 2 relay only, 3 both
  // A cast service this program can switch and steer; without one the page's controls are off.
  bool service_available = false;
  friend bool operator==(const CastSnapshot&, const CastSnapshot&) = default;
};

// A span of seconds in whole minutes, rounded up.
inline std::uint64_t minutes_up(std::uint64_t seconds) { return (seconds + 59) / 60; }

// How the cast centre words the time left until `until`: expired once it is not later than `now`,
// the seconds up to 59, else the minutes rounded up.
struct TimeLeft {
  enum class Unit : std::uint8_t { Expired, Seconds, Minutes };
  Unit unit = Unit::Expired;
  std::uint64_t count = 0;
  friend bool operator==(const TimeLeft&, const TimeLeft&) = default;
};
inline TimeLeft time_left(std::uint64_t until, std::uint64_t now) {
  if (until <= now) return {};
  const std::uint64_t left = until - now;
  if (left <= 59) return {TimeLeft::Unit::Seconds, left};
  return {TimeLeft::Unit::Minutes, minutes_up(left)};
}

// What the remote asks of its session: go to a page, blank the screen or end the cast.
struct RemoteGoToPage {
  std::int32_t page = 1;
};
struct RemoteBlank {
  bool on = false;
};
struct RemoteEnd {};
using CastRemoteRequest = std::variant<RemoteGoToPage, RemoteBlank, RemoteEnd>;

}  // namespace veknative::app
