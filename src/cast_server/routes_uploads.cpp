// Casts started from uploaded content: page pictures, a markdown document, any file.
#include <condition_variable>

#include <fmt/format.h>

#include "base/fixed_texts.hpp"
#include "cast/deck_build.hpp"
#include "cast/display.hpp"
#include "cast/store_file.hpp"
#include "cast_server/routes.hpp"
#include "protocol/helpers.hpp"

namespace veknative::cast_server {

namespace {
net::Response busy() { return reply_error(503, "busy"); }

// A layout's failure as the reply's error text.
std::string layout_failure_text(const std::string& error) {
  return error == cast::kNothingToCast ? std::string(fixed_texts::kNothingToCast) : error;
}

std::string_view install_hint(std::string_view tool) {
  return tool == "soffice" ? fixed_texts::kInstallLibreOffice : fixed_texts::kInstallPoppler;
}

// The layout of a document on a job of its own, waited for at most the server's render wait.
struct Layout {
  enum class End { Done, Failed, TimedOut, Busy } end = End::Failed;
  std::vector<cast::PageRange> ranges;
  std::string error;
};
Layout lay_out(const CastServerState& state, std::string text, std::string title) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Result<std::vector<cast::PageRange>, std::string> result = vek::wire::err(std::string("crashed"));
  };
  auto shared = std::make_shared<Shared>();
  auto renderer = state.renderer;
  auto budget = state.render_budget;
  bool started = state.jobs->start([shared, renderer, budget, text = std::move(text), title = std::move(title)] {
    auto r = cast::document_pages(text, title, budget, renderer);
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(r);
    shared->finished = true;
    shared->done.notify_all();
  });
  Layout out;
  if (!started) {
    out.end = Layout::End::Busy;
    return out;
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, state.render_wait, [&] { return shared->finished; })) {
    out.end = Layout::End::TimedOut;
    return out;
  }
  if (!shared->result) {
    out.error = shared->result.error();
    return out;
  }
  out.end = Layout::End::Done;
  out.ranges = std::move(shared->result).value();
  return out;
}

// Writes a document deck of the laid-out text into a fresh deck folder.
Result<cast::SessionDeck, Error> document_deck(const CastServerState& state, const std::string& text,
                                               const std::string& title, std::vector<cast::PageRange> ranges) {
  const auto id = VEK_TRY(cast::deck_dir(state.sessions.dir));
  cast::NewDeckFolder folder(state.sessions.dir, id);
  cast::DocumentMap map;
  map.title = title;
  map.ranges = std::move(ranges);
  map.bytes = text.size();
  const auto deck = VEK_TRY(cast::write_document_map(state.sessions.dir, id, text, title, map));
  folder.keep();
  return session_deck_of(id, deck);
}

// Starts `work` on a job; the request waits for its reply.
void on_job(const CastServerState& state, Reply reply, std::function<net::Response()> work) {
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  if (!state.jobs->start([shared_reply, work = std::move(work)] { (*shared_reply)(work()); })) (*shared_reply)(busy());
}
}  // namespace

cast::SessionDeck session_deck_of(const std::string& id, const cast::Deck& deck) {
  return cast::SessionDeck{id, deck.title, deck.kind, static_cast<std::uint32_t>(deck.pages.size())};
}

net::Response record_new_session(const CastServerState& state, std::string id, cast::SessionDeck deck,
                                 std::vector<std::string> targets, std::optional<GuestSeat> guest,
                                 std::optional<cast::SessionPeer> peer) {
  const std::string deck_id = deck.id;
  cast::SessionPeer source = peer    ? *peer
                             : guest ? cast::SessionPeer{guest->name, guest->name}
                                     : cast::SessionPeer{"owner", std::string(fixed_texts::kComputerSource)};
  auto session = cast::new_cast_session(id, source, targets, std::move(deck));
  if (guest) {
    session.guest = guest->name;
    session.guest_seat = guest->seat;
  }
  if (state.lan_base) {
    session.lan_base = *state.lan_base;
    session.lan_ticket = cast::random_hex32();
  }
  auto stored = cast::insert_session(state.sessions, std::move(session), targets);
  if (!stored) {
    // The deck made for the session that could not be kept is nobody's: it goes with it.
    std::error_code ec;
    if (cast::is_safe_deck_id(deck_id)) std::filesystem::remove_all(state.sessions.dir / deck_id, ec);
    return reply_internal_error(stored.error());
  }
  for (const auto& t : targets)
    if (auto set = cast::set_display_session(state.displays, t, id); !set) return reply_internal_error(set.error());
  return reply_json(200, {{"session", cast::write_cast_session(*stored)}});
}

net::Response handle_create_session(const RouteCall& c) {
  const GuestSeat* guest = c.caller.grant_guest();
  auto body = cast::read_create_session_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  if (body->pages.empty()) return reply_bad_request("pages are required");
  if (body->pages.size() > (c.caller.owner ? kOwnerPages : kGuestPages)) return reply_bad_request("too_many_pages");
  std::vector<cast::PageImage> pages;
  for (std::size_t i = 0; i < body->pages.size(); ++i) {
    auto& text = body->pages[i];
    if (text.size() > base64_size(kPageBytes)) return reply_error(413, "page_too_large");
    auto bytes = protocol::base64_decode(text);
    if (!bytes) return reply_bad_request("pages must be base64");
    std::string().swap(text);
    if (bytes->size() > kPageBytes) return reply_error(413, "page_too_large");
    cast::PageImage page;
    page.title = fmt::format(fixed_texts::kPageNumber, i + 1);
    page.ext = cast::picture_format(*bytes).value_or("png");
    // The page's size lets a receiver place strokes on it.
    if (auto size = cast::picture_size(*bytes)) {
      page.width = size->first;
      page.height = size->second;
    }
    page.bytes = std::move(*bytes);
    pages.push_back(std::move(page));
  }
  std::string title = body->title.value_or(std::string(fixed_texts::kCast));
  auto target = target_display(c.state, body->display_id);
  if (!target) return std::move(target).error();
  std::vector<std::string> targets{*target};
  if (guest) {
    targets = {guest->grant.display_id};
  } else if (consent_required(c.state, targets)) {
    return reply_error(403, "locked");
  }
  auto deck = cast::deck_from_images(c.state.sessions.dir, pages, title);
  if (!deck) return reply_internal_error(deck.error());
  return record_new_session(c.state, deck->first, session_deck_of(deck->first, deck->second), targets,
                            guest ? std::optional(*guest) : std::nullopt);
}

void handle_render(const RouteCall& c, Reply reply) {
  auto body = cast::read_render_body(c.request.body);
  if (!body) return reply(reply_bad_request(body.error()));
  std::string title = body->title.value_or(std::string(fixed_texts::kCast));
  if (body->markdown.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    return reply(reply_bad_request(fixed_texts::kNothingToCast));
  on_job(c.state, std::move(reply), [&state = c.state, body = std::move(*body), title]() mutable -> net::Response {
    auto layout = lay_out(state, body.markdown, title);
    switch (layout.end) {
      case Layout::End::Busy: return busy();
      case Layout::End::TimedOut: return reply_error(504, "render_timeout");
      case Layout::End::Failed:
        if (layout.error == cast::kRenderTimeout) return reply_error(504, "render_timeout");
        return reply_bad_request(layout_failure_text(layout.error));
      case Layout::End::Done: break;
    }
    auto deck = document_deck(state, body.markdown, title, std::move(layout.ranges));
    if (!deck) return reply_internal_error(deck.error());
    auto target = target_display(state, body.display_id);
    if (!target) return std::move(target).error();
    std::string id = deck->id;
    return record_new_session(state, std::move(id), std::move(*deck), {*target}, std::nullopt,
                              cast::SessionPeer{"phone", std::string(fixed_texts::kPhoneSource)});
  });
}

std::string upload_refusal_text(const cast::IngestError& e) {
  using P = cast::IngestProblem;
  switch (e.problem) {
    case P::EmptyFile: return std::string(fixed_texts::kFileIsEmpty);
    case P::TooLarge: return fmt::format(fixed_texts::kFileTooLarge, e.number);
    case P::UnsupportedType: return std::string(fixed_texts::kUnsupportedType);
    case P::NoText: return std::string(fixed_texts::kFileHasNoText);
    case P::PictureUnreadable: return fmt::format(fixed_texts::kPictureUnreadable, e.detail);
    case P::PictureEncodeFailed: return fmt::format(fixed_texts::kPictureEncodeFailed, e.detail);
    case P::MissingConverter: return fmt::format(fixed_texts::kComputerLacksTool, e.subject, install_hint(e.subject));
    case P::ToolCannotStart: return fmt::format(fixed_texts::kToolCannotStart, e.subject, e.detail);
    case P::ToolTimedOut: return fmt::format(fixed_texts::kToolTimedOut, e.subject, e.number);
    case P::OfficeFailed: return std::string(fixed_texts::kOfficeFailed);
    case P::OfficeMadeNoPdf: return std::string(fixed_texts::kOfficeMadeNoPdf);
    case P::PdfRenderFailed: return fmt::format(fixed_texts::kPdfRenderFailed, e.detail);
    case P::PdfHasNoPages: return std::string(fixed_texts::kPdfHasNoPages);
    case P::WorkFiles: break;
  }
  return e.detail;
}

void handle_media(const RouteCall& c, Reply reply) {
  std::optional<GuestSeat> guest;
  if (const GuestSeat* g = c.caller.grant_guest()) guest = *g;
  std::optional<std::string> guest_display;
  if (const GuestSeat* g = c.caller.grant_guest()) guest_display = g->grant.display_id;
  // The upload is decoded where the request's body holds it: never a second copy of it.
  auto body = cast::take_create_media_body(c.request.body);
  if (!body) return reply(reply_bad_request(body.error()));
  if (body->data.size() > base64_size(cast::kMaxUploadBytes)) return reply(reply_error(413, "too_large"));
  if (!protocol::base64_decode_in_place(body->data)) return reply(reply_bad_request("data must be base64"));
  if (body->data.size() > cast::kMaxUploadBytes) return reply(reply_error(413, "too_large"));
  std::string bytes = std::move(body->data);
  on_job(c.state, std::move(reply),
         [&state = c.state, body = std::move(*body), bytes = std::move(bytes), guest,
          guest_display]() mutable -> net::Response {
           auto ingested = cast::convert_document(body.name, std::move(bytes), body.title, state.convert);
           if (!ingested) {
             static constexpr int kStatus[] = {415, 400, 422, 500};
             static constexpr std::string_view kCode[] = {"unsupported_type", "corrupt_media", "needs_converter",
                                                          "conversion_failed"};
             auto k = static_cast<std::size_t>(ingested.error().kind);
             return reply_json(kStatus[k], {{"error", kCode[k]}, {"message", upload_refusal_text(ingested.error())}});
           }
           auto target = target_display(state, body.display_id);
           if (!target) return std::move(target).error();
           std::vector<std::string> targets{*target};
           if (guest_display) {
             targets = {*guest_display};
           } else if (consent_required(state, targets)) {
             return reply_error(403, "locked");
           }
           cast::SessionDeck deck;
           if (ingested->text) {
             auto layout = lay_out(state, *ingested->text, ingested->title);
             switch (layout.end) {
               case Layout::End::Busy: return busy();
               case Layout::End::TimedOut: return reply_error(504, "render_timeout");
               case Layout::End::Failed: return reply_bad_request(layout_failure_text(layout.error));
               case Layout::End::Done: break;
             }
             auto made = document_deck(state, *ingested->text, ingested->title, std::move(layout.ranges));
             if (!made) return reply_internal_error(made.error());
             deck = std::move(*made);
           } else {
             auto made = cast::deck_from_upload(state.sessions.dir, *ingested);
             if (!made) return reply_internal_error(made.error());
             deck = session_deck_of(made->first, made->second);
           }
           std::string id = deck.id;
           return record_new_session(state, std::move(id), std::move(deck), std::move(targets), guest);
         });
}

}  // namespace veknative::cast_server
