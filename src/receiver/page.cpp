// What the current page shows: a playback for a media deck, the document's blocks for a
// document deck, else the page's picture or a notice; and the receiver's own page turns.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "cast/convert.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "receiver/state.hpp"
#include "receiver/view_parts.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace veknative::receiver {
namespace {

// The page's block range, clamped to the blocks; none when the map has no entry for the page.
std::optional<std::pair<std::size_t, std::size_t>> page_blocks(const DocumentPages& doc, std::uint32_t page) {
  const std::size_t index = page == 0 ? 0 : page - 1;
  if (index >= doc.map.ranges.size()) return std::nullopt;
  const std::size_t n = doc.blocks ? doc.blocks->size() : 0;
  return std::pair{std::min<std::size_t>(doc.map.ranges[index].first, n),
                   std::min<std::size_t>(doc.map.ranges[index].second, n)};
}

void load_document(ReceiverState& s) {
  auto t = mtime_of(s.session_folder() / "document.json");
  if (!t) {
    s.document.reset();
    s.document_mtime.reset();
    return;
  }
  if (s.document_mtime && *s.document_mtime == *t) return;
  s.document_mtime = t;
  auto map = cast::read_document_map(s.cast_dir, s.session_id);
  auto text = cast::read_document_text(s.cast_dir, s.session_id);
  if (map && text) {
    s.document = DocumentPages{std::move(*map), tk::markdown::parse(*text)};
  } else {
    s.document.reset();
  }
}

}  // namespace

std::optional<fs::file_time_type> mtime_of(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

float document_zoom(double height) {
  if (!(height > 0) || !std::isfinite(height)) return 1.0f;
  return static_cast<float>(std::min(1.0, std::max(0.35, 513.0 / height)));
}

std::optional<MediaItem> current_media_slide(const ReceiverState& s) {
  if (!s.deck || (s.deck->kind != cast::DeckKind::Video && s.deck->kind != cast::DeckKind::Audio)) return std::nullopt;
  if (s.deck->pages.empty()) return std::nullopt;
  const cast::Slide* slide = &s.deck->pages.front();
  for (const auto& p : s.deck->pages)
    if (p.index == s.page) {
      slide = &p;
      break;
    }
  MediaItem item;
  item.file = slide->file;
  item.mime = slide->mime ? *slide->mime : std::string(cast::mime_for_name(slide->file));
  return item;
}

void load_page(ReceiverState& s) {
  if (s.deck && s.deck->kind == cast::DeckKind::Mixed) {
    s.page_image.reset();
    s.notice = line(LineCode::MixedDeckNotBuilt);
    return;
  }
  if (auto item = current_media_slide(s)) {
    if (s.media && s.media_session == s.session_id) return;
    stop_media(s);
    const bool video = item->mime.rfind("video", 0) == 0;
    s.media_status = line(video ? LineCode::PreparingVideo : LineCode::PreparingAudio);
    s.notice.reset();
    if (auto path = cast::inside_deck(s.session_folder(), item->file)) {
      s.media = MediaPlayback::start(*path, video);
      s.media_session = s.session_id;
    } else {
      s.notice = page_not_ready(s.page);
    }
    return;
  }
  if (s.live) {
    load_document(s);
    if (s.document) {
      s.page_image.reset();
      s.notice.reset();
      s.zoom = 1.0f;
      if (auto range = page_blocks(*s.document, s.page); range && range->first < range->second) {
        tk::Element card = document_card(s.document->map.title, *s.document->blocks, range->first, range->second, 1.0f);
        tk::Size measured = tk::measure(card, tk::Limits{{0, 0}, {860, 1e9f}});
        s.zoom = document_zoom(measured.height + 52.0);
      }
      return;
    }
  } else {
    s.document.reset();
    s.document_mtime.reset();
  }
  if (auto bytes = cast::read_slide_file(s.cast_dir, s.session_id, s.page)) {
    tk::ImageHandle image = tk::ImageHandle::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (image.valid()) {
      s.page_image = std::move(image);
      s.notice.reset();
      return;
    }
  }
  s.page_image.reset();
  s.notice = page_not_ready(s.page);
}

void stop_media(ReceiverState& s) {
  s.media.reset();  // ends every process of the playback and removes its WAV file
  s.video_frame.reset();
  s.media_status.reset();
  s.media_session.reset();
}

void drain_media_events(ReceiverState& s) {
  for (int i = 0; i < 8 && s.media; ++i) {
    auto event = s.media->try_event();
    if (!event) break;
    if (auto* frame = std::get_if<MediaFrame>(&*event)) {
      s.video_size = {frame->width, frame->height};
      s.video_frame = tk::ImageHandle::from_rgba(static_cast<int>(frame->width), static_cast<int>(frame->height),
                                                 std::move(frame->rgba));
      s.media_status.reset();
    } else if (auto* status = std::get_if<MediaStatus>(&*event)) {
      s.media_status = status->line;
    } else {
      s.media.reset();
      s.media_status = line(LineCode::PlaybackFinished);
    }
  }
}

void turn_page(ReceiverState& s, int step) {
  const std::uint32_t pages = s.deck ? std::max<std::uint32_t>(static_cast<std::uint32_t>(s.deck->pages.size()), 1) : 1;
  const std::int64_t wanted = std::clamp<std::int64_t>(static_cast<std::int64_t>(s.page) + step, 1, pages);
  if (static_cast<std::uint32_t>(wanted) == s.page) return;
  s.page = static_cast<std::uint32_t>(wanted);
  load_page(s);
  write_receiver_state(s);
}

void write_receiver_state(ReceiverState& s) {
  // A live session's page and blackout are the session's: its record in the sessions file takes
  // them with its state.json in one step, so that every process reading the sessions sees the page
  // the screen shows. A deck of the command line (no session) has its state.json alone.
  if (s.live && !s.cli_deck && !s.session_id.empty()) {
    const cast::SessionStore store{s.sessions_path, s.cast_dir};
    const std::uint32_t page = std::max<std::uint32_t>(s.page, 1);
    auto stored = cast::get_session(store, s.session_id);
    if (stored && *stored) {
      std::vector<cast::ControlOp> ops;
      if ((*stored)->page != page) ops.emplace_back(cast::ControlPage{page});
      if ((*stored)->blackout != s.blackout) ops.emplace_back(cast::ControlBlank{s.blackout});
      for (const auto& op : ops) {
        auto done = cast::apply_control_request(store, s.session_id, op, std::nullopt);
        if (!done) {
          s.notice = plain_line(done.error().full_text());
          return;
        }
        if (done->session) s.rev = done->session->rev;
      }
      std::error_code ec;
      auto t = fs::last_write_time(s.session_folder() / "state.json", ec);
      if (!ec) s.state_mtime = t;
      return;
    }
    // The session is gone from the store: the deck's own state file still follows the screen.
  }
  cast::CastState st;
  st.page = std::max<std::uint32_t>(s.page, 1);
  st.rev = s.rev;
  st.blackout = s.blackout;
  st.updated_at = cast::now_secs();
  auto written = cast::write_receiver_cast_state(s.cast_dir, s.session_id, st);
  if (!written) {
    s.notice = plain_line(written.error().full_text());
    return;
  }
  s.rev = written->rev;
  // Our own write is no outside change: the state watch need not read it back.
  std::error_code ec;
  auto t = fs::last_write_time(s.session_folder() / "state.json", ec);
  if (!ec) s.state_mtime = t;
}

}  // namespace veknative::receiver
