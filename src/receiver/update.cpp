// The receiver's start state, its message dispatch, its subscriptions and its text shortening.
#include "base/text.hpp"
#include "cast/store_file.hpp"
#include "receiver/state.hpp"

namespace veknative::receiver {

ReceiverState receiver_new(const fs::path& cast_dir, std::string session_id, std::optional<std::string> display_id,
                           bool windowed) {
  ReceiverState s;
  s.cast_dir = cast_dir;
  s.session_id = std::move(session_id);
  s.display_id = std::move(display_id);
  s.annotations_path = cast_dir / "annotations.json";
  s.sessions_path = cast_dir / "sessions.json";
  s.grants_path = cast_dir / "grants.json";
  s.fullscreen = !windowed;
  s.fullscreen_off = windowed;
  s.live = !s.session_id.empty();
  s.own_screen = is_own_screen(s.display());
  s.deck = cast::load_deck(cast_dir, s.session_id);
  if (auto st = cast::read_cast_state(cast_dir, s.session_id)) {
    s.page = st->page;
    s.rev = st->rev;
    s.blackout = st->blackout;
  }
  if (!s.session_id.empty()) load_page(s);
  refresh_grant_qr(s);
  return s;
}

tk::Task receiver_update(ReceiverState& s, const ReceiverMessage& message) {
  return std::visit(
      [&s](const auto& m) -> tk::Task {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::Tick>) {
          receiver_tick(s);
          return {};
        } else if constexpr (std::is_same_v<M, msg::Key>) {
          return receiver_key(s, m.event);
        } else if constexpr (std::is_same_v<M, msg::Input>) {
          return receiver_input(s, m.event);
        } else if constexpr (std::is_same_v<M, msg::WindowEvent>) {
          return receiver_window_event(s, m.window, m.event);
        } else if constexpr (std::is_same_v<M, msg::FullscreenRetry>) {
          return receiver_fullscreen_retry(s);
        } else if constexpr (std::is_same_v<M, msg::WindowMode>) {
          return receiver_window_mode(s, m.mode);
        } else if constexpr (std::is_same_v<M, msg::IncomingTick>) {
          if (s.incoming && Clock::now() - s.incoming->shown_at >= std::chrono::milliseconds(1600)) s.incoming.reset();
          return {};
        } else if constexpr (std::is_same_v<M, msg::MediaTick>) {
          drain_media_events(s);
          return {};
        } else if constexpr (std::is_same_v<M, msg::Close>) {
          return s.own_screen ? close_receiver(s) : tk::Task::unchanged();
        } else {
          return tk::Task::unchanged();
        }
      },
      message);
}

tk::Subscription receiver_subscription(const ReceiverState& s) {
  using namespace std::chrono_literals;
  auto as_msg = [](ReceiverMessage m) { return tk::Msg(std::move(m)); };
  std::vector<tk::Subscription> subs;
  subs.push_back(tk::Subscription::every(250ms, as_msg(msg::Tick{})));
  subs.push_back(tk::Subscription::uncaptured_keys(
      [as_msg](const tk::Event& e) -> std::optional<tk::Msg> { return as_msg(msg::Key{e}); }));
  subs.push_back(tk::Subscription::uncaptured([as_msg](const tk::Event& e) -> std::optional<tk::Msg> {
    if (std::holds_alternative<tk::ev::KeyPressed>(e) || std::holds_alternative<tk::ev::KeyReleased>(e) ||
        std::holds_alternative<tk::ev::ModifiersChanged>(e))
      return std::nullopt;
    return as_msg(msg::Input{e});
  }));
  subs.push_back(
      tk::Subscription::listen([as_msg](const tk::Event& e, tk::Status, int window) -> std::optional<tk::Msg> {
        if (std::holds_alternative<tk::ev::WindowOpened>(e) || std::holds_alternative<tk::ev::WindowResized>(e) ||
            std::holds_alternative<tk::ev::WindowFocused>(e) || std::holds_alternative<tk::ev::WindowUnfocused>(e))
          return as_msg(msg::WindowEvent{window, e});
        return std::nullopt;
      }));
  if (s.fullscreen && !s.fullscreen_off && s.fullscreen_attempts <= 7)
    subs.push_back(tk::Subscription::every(900ms, as_msg(msg::FullscreenRetry{})));
  if (s.incoming) subs.push_back(tk::Subscription::every(40ms, as_msg(msg::IncomingTick{})));
  if (s.media) subs.push_back(tk::Subscription::every(33ms, as_msg(msg::MediaTick{})));
  return tk::Subscription::batch(std::move(subs));
}

std::string ellipsize(std::string_view text, std::size_t max) {
  std::string joined;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    std::size_t n = base::unicode_space_at(text, i);
    if (n != 0) {
      pending_space = !joined.empty();
      i += n;
      continue;
    }
    if (pending_space) joined += ' ';
    pending_space = false;
    joined += text[i];
    ++i;
  }
  // Count scalar values: bytes that do not continue a sequence.
  std::size_t chars = 0;
  for (unsigned char c : joined)
    if ((c & 0xc0) != 0x80) ++chars;
  if (chars <= max) return joined;
  std::string out;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < joined.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(joined[k]);
    if ((c & 0xc0) != 0x80) {
      if (kept + 1 > (max == 0 ? 0 : max - 1)) break;
      ++kept;
    }
    out += joined[k];
  }
  return out + "…";
}

}  // namespace veknative::receiver
