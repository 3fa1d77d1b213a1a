// The cast receiver window: one state value, the messages that change it, and the functions of
// its message-update-view loop. The receiver talks to no server: it polls the cast stores every
// 250 ms, adopts the session routed to its display, and writes its heartbeat, page turns and
// strokes into the same files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cast/annotation.hpp"
#include "cast/deck.hpp"
#include "cast/document.hpp"
#include "cast/grant.hpp"
#include "receiver/media.hpp"
#include "toolkit/runtime/event.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/runtime/task.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::receiver {

namespace fs = std::filesystem;
namespace tk = veknative::toolkit;
using Clock = std::chrono::steady_clock;

// The card that announces a newly adopted cast.
struct IncomingCard {
  std::string source;  // the sender's name; empty when the session names none
  std::string title;
  Clock::time_point shown_at;
  std::uint32_t pages = 0;
};

// The document of a document deck: its page map and its text parsed once into markdown blocks.
struct DocumentPages {
  cast::DocumentMap map;
  tk::markdown::Document blocks;
};

struct ReceiverState {
  std::optional<int> window;
  std::optional<fs::file_time_type> state_mtime, deck_mtime, document_mtime;
  std::unique_ptr<MediaPlayback> media;
  std::optional<tk::ImageHandle> qr_image, page_image, video_frame;
  std::pair<std::uint32_t, std::uint32_t> video_size{0, 0};
  fs::path cast_dir;
  std::string session_id;
  fs::path annotations_path, sessions_path, grants_path;
  std::vector<cast::Stroke> strokes;
  std::optional<std::string> display_id;
  std::optional<cast::GrantInvite> grant;
  std::optional<cast::Stroke> current_stroke;
  std::optional<cast::Deck> deck;
  std::optional<Line> notice;
  std::optional<DocumentPages> document;
  std::optional<IncomingCard> incoming;
  std::optional<Line> media_status;
  std::optional<std::string> media_session;
  std::optional<Clock::time_point> last_adopt_check;
  tk::Size window_size{1920, 1080};
  std::uint64_t rev = 0;
  std::optional<tk::Point> cursor;
  std::uint32_t page = 1;
  float zoom = 1.0f;
  bool fullscreen = true;
  bool fullscreen_off = false;
  bool drawing = false;
  bool blackout = false;
  bool live = false;
  bool adopt_pending = false;
  std::uint8_t fullscreen_attempts = 0;
  // Pictures given on the command line: kept on screen while no live session for the display
  // has arrived (such a deck has no session record of its own).
  bool cli_deck = false;
  // The display is one of this computer's own screens: the person in front of it may close the
  // window (Escape or the close button), which ends the cast it shows.
  bool own_screen = false;

  fs::path displays_path() const { return sessions_path.parent_path() / "displays.json"; }
  fs::path session_folder() const { return cast_dir / session_id; }
  std::string display() const;
};

namespace msg {
struct Tick {
  bool operator==(const Tick&) const = default;
};
// Events carry no equality; these messages are never a timer's.
struct Key {
  tk::Event event;
  bool operator==(const Key&) const { return false; }
};
struct Input {
  tk::Event event;
  bool operator==(const Input&) const { return false; }
};
struct WindowEvent {
  int window = 0;
  tk::Event event;
  bool operator==(const WindowEvent&) const { return false; }
};
struct FullscreenRetry {
  bool operator==(const FullscreenRetry&) const = default;
};
struct WindowMode {
  tk::WindowMode mode = tk::WindowMode::Windowed;
  bool operator==(const WindowMode&) const = default;
};
struct IncomingTick {
  bool operator==(const IncomingTick&) const = default;
};
struct Ignored {
  bool operator==(const Ignored&) const = default;
};
struct MediaTick {
  bool operator==(const MediaTick&) const = default;
};
// The close button.
struct Close {
  bool operator==(const Close&) const = default;
};
}  // namespace msg

using ReceiverMessage = std::variant<msg::Tick, msg::Key, msg::Input, msg::WindowEvent, msg::FullscreenRetry,
                                     msg::WindowMode, msg::IncomingTick, msg::Ignored, msg::MediaTick, msg::Close>;

// Where the window's state starts: the cast folder, the session to show (empty: none), the
// display id given on the command line, and whether the window opens windowed.
ReceiverState receiver_new(const fs::path& cast_dir, std::string session_id, std::optional<std::string> display_id,
                           bool windowed);
tk::Task receiver_update(ReceiverState& state, const ReceiverMessage& message);
tk::Element receiver_view(const ReceiverState& state);
tk::Subscription receiver_subscription(const ReceiverState& state);

// Whitespace runs made single spaces (ends trimmed); longer than `max` characters: the first
// max - 1 and "…".
std::string ellipsize(std::string_view text, std::size_t max);

// The update of each message.
void receiver_tick(ReceiverState& state);
tk::Task receiver_key(ReceiverState& state, const tk::Event& event);
tk::Task receiver_input(ReceiverState& state, const tk::Event& event);
tk::Task receiver_window_event(ReceiverState& state, int window, const tk::Event& event);
tk::Task receiver_fullscreen_retry(ReceiverState& state);
tk::Task receiver_window_mode(ReceiverState& state, tk::WindowMode mode);

// Closing the window of a screen of this computer: the cast it shows ends as the sender's End
// ends it (the session ended, its displays freed), then the program ends.
tk::Task close_receiver(ReceiverState& state);
// Whether a display id names a screen of this computer (its device part is this computer's).
bool is_own_screen(std::string_view display_id);

// Session adoption and file watching.
void leave_session(ReceiverState& state);
void refresh_grant_qr(ReceiverState& state);
void reload_strokes(ReceiverState& state);
void send_heartbeat(ReceiverState& state);

// A file's modification time; none when it cannot be read.
std::optional<fs::file_time_type> mtime_of(const fs::path& path);

// Page content and media.
void load_page(ReceiverState& state);
struct MediaItem {
  std::string file, mime;
};
std::optional<MediaItem> current_media_slide(const ReceiverState& state);
void stop_media(ReceiverState& state);
void drain_media_events(ReceiverState& state);
void turn_page(ReceiverState& state, int step);
void write_receiver_state(ReceiverState& state);
// The zoom that fits a document page of measured height `height` into the page card.
float document_zoom(double height);

// Input and drawing.
struct SlideRect {
  tk::Point offset;
  tk::Size size;
};
std::optional<SlideRect> slide_rect(const ReceiverState& state);
// The deck's slide of the current page when it has both a width and a height.
const cast::Slide* sized_slide(const ReceiverState& state);
void begin_stroke(ReceiverState& state, tk::Point position);
void undo_last_stroke(ReceiverState& state);

// View pieces with rules of their own (tested on their own).
struct Rgb {
  float r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb parse_stroke_color(std::string_view color);
// The card's opacity and its progress line at `t` seconds after it was shown.
std::pair<float, float> incoming_fade(float t);
float ui_scale(float window_height);
struct DocumentLayout {
  tk::Size page_box;
  float page_scale = 1;
};
DocumentLayout document_layout(tk::Size window, float zoom);

}  // namespace veknative::receiver
