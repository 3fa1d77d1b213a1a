// The receiver's tick: which session its display should show, adoption and leaving, the
// heartbeat, the strokes of the page, the grant's QR picture, and the watch over the session's
// deck.json and state.json.
#include <QImage>

#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "cast/display.hpp"
#include "cast/qr/qr_image.hpp"
#include "cast/session.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "receiver/state.hpp"

namespace veknative::receiver {
namespace {

auto log() { return base::logger("VEKNative::cast::display"); }

cast::SessionStore store_of(const ReceiverState& s) { return cast::SessionStore{s.sessions_path, s.cast_dir}; }

std::optional<cast::CastSession> live_session(const ReceiverState& s, const std::string& id) {
  auto found = cast::get_session(store_of(s), id);
  if (!found || !*found) return std::nullopt;
  if (!cast::session_is_live(**found, cast::now_secs())) return std::nullopt;
  return **found;
}

std::optional<std::string> candidate_session(const ReceiverState& s) {
  const std::string display = s.display();
  std::optional<std::string> id;
  bool registered = false;
  if (auto found = cast::find_display(s.displays_path(), display); found && *found) {
    registered = true;
    id = (*found)->current_session;
  }
  if (!registered) {
    if (auto routed = cast::sessions_for_display(store_of(s), display); routed && *routed) id = (*routed)->id;
  }
  if (!id || id->empty()) return std::nullopt;
  if (!live_session(s, *id)) return std::nullopt;
  return id;
}

void read_state_file(ReceiverState& s) {
  if (auto st = cast::read_cast_state(s.cast_dir, s.session_id)) {
    s.page = st->page;
    s.rev = st->rev;
    s.blackout = st->blackout;
  } else {
    s.page = 1;
    s.rev = 0;
    s.blackout = false;
  }
}

void adopt(ReceiverState& s, const std::string& id) {
  const std::string previous = s.session_id;
  const bool was_live = s.live;
  s.session_id = id;
  s.deck = cast::load_deck(s.cast_dir, id);
  read_state_file(s);
  s.live = true;
  s.cli_deck = false;
  stop_media(s);
  s.fullscreen_attempts = 0;
  s.strokes.clear();
  s.deck_mtime.reset();
  s.state_mtime = mtime_of(s.session_folder() / "state.json");
  load_page(s);
  reload_strokes(s);
  if (auto adopted = cast::adopt_session(store_of(s), id); !adopted) {
    s.adopt_pending = true;
    log()->warn("cast display: could not adopt {}: {}", base::log_escape(id),
                base::log_escape(adopted.error().full_text()));
  } else {
    s.adopt_pending = false;
  }
  send_heartbeat(s);
  if (id != previous || !was_live) {
    IncomingCard card;
    if (auto found = cast::get_session(store_of(s), id); found && *found) {
      const std::string& name = (*found)->source.name;
      if (!base::trim_unicode(name).empty()) card.source = name;
    }
    card.title = s.deck ? s.deck->title : std::string();
    card.pages = s.deck ? static_cast<std::uint32_t>(s.deck->pages.size()) : 0;
    card.shown_at = Clock::now();
    s.incoming = std::move(card);
  }
}

void check_adopted(ReceiverState& s) {
  const auto now = Clock::now();
  if (!s.adopt_pending && s.last_adopt_check && now - *s.last_adopt_check < std::chrono::seconds(1)) return;
  s.last_adopt_check = now;
  auto found = cast::get_session(store_of(s), s.session_id);
  const bool preparing = found && *found && (*found)->state == cast::SessionState::Preparing;
  if (!preparing && !s.adopt_pending) return;
  if (auto adopted = cast::adopt_session(store_of(s), s.session_id); !adopted) {
    s.adopt_pending = true;
    log()->debug("cast display: adopt retry failed: {}", base::log_escape(adopted.error().full_text()));
  } else {
    if (s.adopt_pending) log()->info("cast display: adopted {} on retry", base::log_escape(s.session_id));
    s.adopt_pending = false;
  }
}

void watch_deck(ReceiverState& s) {
  auto t = mtime_of(s.session_folder() / "deck.json");
  if (!t) return;
  if (s.deck_mtime && *s.deck_mtime != *t) {
    if (auto deck = cast::load_deck(s.cast_dir, s.session_id)) {
      const auto pages = std::max<std::uint32_t>(static_cast<std::uint32_t>(deck->pages.size()), 1);
      s.page = std::min(std::max<std::uint32_t>(s.page, 1), pages);
      s.deck = std::move(deck);
      load_page(s);
    }
  }
  s.deck_mtime = t;
}

void watch_state(ReceiverState& s) {
  auto t = mtime_of(s.session_folder() / "state.json");
  if (!t) return;
  if (s.state_mtime && *s.state_mtime == *t) return;
  s.state_mtime = t;
  if (auto st = cast::read_cast_state(s.cast_dir, s.session_id)) {
    const bool page_changed = st->page != s.page;
    s.page = st->page;
    s.rev = st->rev;
    s.blackout = st->blackout;
    if (page_changed) {
      load_page(s);
      reload_strokes(s);
    }
  }
  refresh_grant_qr(s);
  if (s.live && !s.cli_deck && !live_session(s, s.session_id)) leave_session(s);
}

}  // namespace

std::string ReceiverState::display() const { return display_id ? *display_id : cast::own_display_id(); }

bool is_own_screen(std::string_view display_id) {
  const std::string own = cast::own_display_id();
  const std::string_view device = std::string_view(own).substr(0, own.find('/'));
  return display_id.size() > device.size() && display_id.substr(0, device.size()) == device &&
         display_id[device.size()] == '/';
}

tk::Task close_receiver(ReceiverState& s) {
  if (s.live && !s.cli_deck && !s.session_id.empty()) {
    const std::string id = s.session_id;
    if (auto ended = cast::apply_control_request(store_of(s), id, cast::ControlEnd{}, std::nullopt); !ended)
      log()->warn("cast display: could not end {}: {}", base::log_escape(id),
                  base::log_escape(ended.error().full_text()));
    std::vector<std::string> displays{s.display()};
    if (auto found = cast::get_session(store_of(s), id); found && *found)
      displays.insert(displays.end(), (*found)->targets.begin(), (*found)->targets.end());
    for (const auto& display : displays) (void)cast::release_display_session(s.displays_path(), display, id);
    log()->info("cast display: {} ended from its window", base::log_escape(id));
  }
  leave_session(s);
  return tk::Task::exit();
}

void leave_session(ReceiverState& s) {
  s.live = false;
  s.cli_deck = false;
  s.adopt_pending = false;
  s.session_id.clear();
  s.deck.reset();
  s.page_image.reset();
  s.notice.reset();
  s.document.reset();
  s.document_mtime.reset();
  s.strokes.clear();
  s.current_stroke.reset();
  s.deck_mtime.reset();
  s.state_mtime.reset();
  stop_media(s);
  send_heartbeat(s);
}

void send_heartbeat(ReceiverState& s) {
  std::optional<std::string> rendering;
  if (s.live && !s.cli_deck) rendering = s.session_id;
  if (auto beat = cast::heartbeat_display(s.displays_path(), s.display(), rendering); !beat)
    log()->debug("cast display: heartbeat skipped: {}", base::log_escape(beat.error().full_text()));
}

void reload_strokes(ReceiverState& s) {
  auto listed = cast::list_strokes(s.annotations_path, s.session_id, s.page);
  std::vector<cast::Stroke> strokes = listed ? std::move(*listed) : std::vector<cast::Stroke>{};
  if (strokes != s.strokes) s.strokes = std::move(strokes);
}

void refresh_grant_qr(ReceiverState& s) {
  if (!s.display_id) return;
  std::optional<cast::GrantInvite> grant;
  if (auto found = cast::active_grant_for_display(s.grants_path, *s.display_id); found) grant = *found;
  if (!grant && !s.grant) return;
  if (grant && s.grant && grant->id == s.grant->id && grant->code == s.grant->code) return;
  s.grant = grant;
  s.qr_image.reset();
  if (!grant) return;
  if (auto qr = cast::qr::qr_to_rgba(grant->qr_payload)) {
    std::vector<std::uint8_t> px(qr->pixels.begin(), qr->pixels.end());
    s.qr_image = tk::ImageHandle::from_rgba(static_cast<int>(qr->width), static_cast<int>(qr->height), std::move(px));
  }
}

void receiver_tick(ReceiverState& s) {
  auto candidate = candidate_session(s);
  if (candidate) {
    if (!s.live || s.cli_deck || *candidate != s.session_id) adopt(s, *candidate);
  } else if (s.live && !s.cli_deck && !live_session(s, s.session_id)) {
    leave_session(s);
  }
  if (s.live && !s.session_id.empty()) {
    if (!s.cli_deck) check_adopted(s);
    reload_strokes(s);
  }
  send_heartbeat(s);
  if (s.live) {
    watch_deck(s);
    watch_state(s);
  }
  // A grant opened while the receiver waits (or shows a deck nobody rewrites) reaches the screen
  // at the next tick, not only when state.json changes.
  refresh_grant_qr(s);
  drain_media_events(s);
}

}  // namespace veknative::receiver
