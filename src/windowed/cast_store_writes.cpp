// The cast centre's changes of the cast stores that run on a store's lane: each holds only paths
// and copies, never the centre's own state (cast_store_writes.hpp).
#include "windowed/cast_store_writes.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/fixed_texts.hpp"
#include "base/log.hpp"
#include "cast/deck_build.hpp"
#include "cast/display.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "cast_server/control_server.hpp"
#include "platform/host_name.hpp"

namespace veknative::windowed {

namespace fs = std::filesystem;

namespace {

auto store_log() { return base::logger("VEKNative::app"); }

cast::SessionDeck deck_reference(const std::string& id, const cast::Deck& deck) {
  return cast::SessionDeck{id, deck.title, deck.kind, static_cast<std::uint32_t>(deck.pages.size())};
}

std::vector<cast::PageImage> page_images(const std::vector<app::CastPage>& pages) {
  std::vector<cast::PageImage> out;
  for (const auto& p : pages) {
    cast::PageImage image;
    image.title = p.label;
    if (p.image) image.bytes.assign(p.image->begin(), p.image->end());
    image.ext = !p.format.empty() ? p.format : cast::picture_format(image.bytes).value_or("png");
    if (auto size = cast::picture_size(image.bytes)) {
      image.width = size->first;
      image.height = size->second;
    }
    out.push_back(std::move(image));
  }
  return out;
}

}  // namespace

std::string device_id() {
  const std::string id = cast::own_display_id();
  return id.substr(0, id.find('/'));
}

// Registers this computer's display in the registry; a failure is logged with `warning`.
Result<cast::DisplayInfo, Error> register_own_display(const fs::path& displays, const char* warning) {
  const std::string device = device_id();
  std::string name = platform::system_host_name().value_or(std::string(fixed_texts::kThisComputer));
  auto done =
      cast::register_display(displays, cast::new_display_info(device, "main", name, cast::DisplayKind::PcWindow));
  if (!done) store_log()->warn(fmt::runtime(warning), base::log_escape(done.error().full_text()));
  return done;
}

// Ends a session and frees the displays it was shown on, so that they show as available again.
std::optional<std::string> end_session_in(const cast::SessionStore& store, const fs::path& displays,
                                          const std::string& id) {
  auto ended = cast::apply_control_request(store, id, cast::ControlEnd{}, std::nullopt);
  if (auto found = cast::get_session(store, id); found && *found)
    for (const auto& target : (*found)->targets) (void)cast::release_display_session(displays, target, id);
  return failure(ended);
}

// A server's start in the stores: this computer's display registered and the control handshake
// written, unless another live process holds it with another token. The first failure is told.
std::optional<std::string> announce_service(const fs::path& displays, const fs::path& control,
                                            const cast::ControlInfo& info) {
  std::optional<std::string> why = failure(register_own_display(displays, "cast: cannot register local display: {}"));
  auto other = cast_server::read_live_control_info(control);
  if (!other || other->token == info.token) {
    if (auto wrote = cast::write_control_info(control, info); !wrote) {
      store_log()->warn("cast: cannot write control info: {}", base::log_escape(wrote.error().full_text()));
      if (!why) why = wrote.error().full_text();
    }
  } else {
    store_log()->warn("cast: pid {} already serves {} on port {}; leaving its handshake alone",
                      other->pid ? fmt::format("Some({})", *other->pid) : std::string("None"), control.string(),
                      other->port);
  }
  store_log()->info("cast: control API on http://127.0.0.1:{} (token in {})", info.port, control.string());
  return why;
}

// A server's stop in the stores: the sessions it served that are still live end, in file order
// (the first that does not is told), and the control handshake is taken back while it is ours.
std::optional<std::string> withdraw_service(const std::optional<cast::SessionStore>& served, const fs::path& displays,
                                            const fs::path& control, const std::optional<cast::ControlInfo>& info) {
  std::optional<std::string> why;
  if (served) {
    const std::uint64_t now = cast::now_secs();
    if (auto file = cast::load_sessions(*served))
      for (const auto& s : file->sessions)
        if (cast::session_is_live(s, now))
          if (auto ended = end_session_in(*served, displays, s.id); ended && !why) why = ended;
  }
  if (info) cast_server::remove_control_info_if_ours(control, *info);
  return why;
}

app::CastFilesWritten write_cast_files(const fs::path& dir, const cast::PageRenderer& renderer,
                                       const app::CastContent& content, const std::optional<std::string>& in_place,
                                       app::CastFilesWritten asked) {
  app::CastFilesWritten out = std::move(asked);
  const cast::SessionStore store = cast::session_store_in(dir);
  const fs::path displays = dir / "displays.json";
  std::string id;
  Result<cast::Deck, Error> deck = err(Error("no deck"));
  if (content.document) {
    if (in_place) {
      id = *in_place;
      deck = cast::deck_from_document(dir, id, content.document->text, content.document->title, renderer);
    } else if (auto made =
                   cast::deck_from_document_dir(dir, content.document->text, content.document->title, renderer)) {
      id = made->first;
      deck = std::move(made->second);
    } else {
      deck = err(made.error());
    }
  } else if (in_place) {
    id = *in_place;
    deck = cast::deck_from_pages(dir, id, page_images(content.pictures), std::nullopt);
  } else if (auto made = cast::deck_from_images(dir, page_images(content.pictures), std::nullopt)) {
    id = made->first;
    deck = std::move(made->second);
  } else {
    deck = err(made.error());
  }
  if (!deck) {
    out.error = deck.error().full_text();
    return out;
  }
  out.session_id = id;
  out.pages = deck->pages.size();
  const std::string device = device_id();
  const cast::SessionDeck ref = deck_reference(id, *deck);
  // A session of this id is retargeted; a new deck makes a new session. One that cannot be recorded
  // is no cast: no receiver would find it.
  if (!cast::assign_session_deck(store, id, ref, out.display_id)) {
    auto session = cast::new_cast_session(id, cast::SessionPeer{device, device}, {out.display_id}, ref);
    if (auto stored = cast::record_session(store, session); !stored) {
      store_log()->warn("cast: could not record session {}: {}", id, base::log_escape(stored.error().full_text()));
      out.error = stored.error().full_text();
      return out;
    }
  }
  if (register_own_display(displays, "cast: could not register display: {}")) {
    if (auto up = cast::set_display_session(displays, out.display_id, id); !up)
      store_log()->warn("cast: display assignment failed: {}", base::log_escape(up.error().full_text()));
  }
  return out;
}

}  // namespace veknative::windowed
