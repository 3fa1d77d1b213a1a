// The guest server's requests, as plain functions of a request value: the dispatch by path, the
// pages and their assets, the link entry, the API's table of endpoints, the unlock, the health
// check and the checks of the room socket's upgrade. The listener (guest_server.hpp) registers the
// table's endpoints as routes and runs the rest through handle(); tests call handle() directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "collab/guest_server/guest_http.hpp"
#include "collab/guest_server/guest_receipts.hpp"
#include "collab/owner/room_access.hpp"
#include "net/http_message.hpp"

namespace veknative::collab {

struct GuestSeams {
  std::function<std::uint64_t()> now_ms;  // default: the system clock
};

// The path of a request target under /c/, split without decoding: slug, then the second piece and
// the remainder when present.
struct GuestPath {
  std::string slug;
  std::optional<std::string> second, remainder;
};

// The tag a guest's prompt carries in the room: "collab:" slug ":" name (with "%", ":" and line
// feeds escaped) ":" request id.
std::string collab_prompt_tag(std::string_view slug, std::string_view name, std::string_view request_id);

class GuestRoutes;

// One request to an endpoint of the API, as its handler sees it.
struct GuestCall {
  const net::Request& request;
  const std::string& slug;
  std::string_view query;  // as it came, undecoded
  std::uint64_t now = 0;
};

// One endpoint of the guest API, "/c/{slug}/api/" + `name`: its method, what its head must show
// before a byte of its body is read, its body limit and its handler. The table of them
// (GuestRoutes::endpoints) is the whole API.
struct GuestEndpoint {
  enum class Gate : std::uint8_t {
    Read,           // GET; the handler checks the guest's session
    Post,           // POST with the X-Collab header from this page's origin
    JsonFromVisit,  // that, a live visit of this room's link and a JSON body (the unlock)
    JsonFromGuest,  // that, a live guest of this room and a JSON body
  };
  std::string_view name;
  std::string_view method;
  Gate gate = Gate::Read;
  std::size_t body_limit = 0;  // bytes; a GET takes none
  net::Response (*run)(const GuestRoutes&, const GuestCall&) = nullptr;
};

class GuestRoutes {
 public:
  // Loads the prompt receipts the collaboration store kept (the last 7 days).
  explicit GuestRoutes(RoomAccess& access, GuestSeams seams = {});

  // The API: every endpoint under /c/{slug}/api/, in one table.
  static std::span<const GuestEndpoint> endpoints();
  static const GuestEndpoint* find_endpoint(std::string_view name);

  // Every request of the guest server (the room socket's upgrade answers with its refusal only;
  // its acceptance is the listener's). A request to the API passes its endpoint's method, head
  // checks and body limit here, as the listener's routes pass them.
  net::Response handle(const net::Request& request) const;
  // A request the listener matched to an endpoint (its "slug" parameter filled) whose head passed
  // check_endpoint_head and whose body the listener held to the endpoint's limit.
  net::Response answer(const GuestEndpoint& endpoint, const net::Request& request) const;
  // The checks a request passes on its head alone, before any byte of its body is read; none when
  // it may go on. Requests to no endpoint pass.
  std::optional<net::Response> check_head(const net::Request& head) const;
  std::optional<net::Response> check_endpoint_head(const GuestEndpoint& endpoint, const net::Request& head,
                                                   std::string_view slug) const;
  // Whom the listener counts a request's connection against. Guests over the relay all come from
  // this computer's address (the link's) and the relay names none of them: from there a request
  // counts as the guest its session cookie shows, else as the visit its pre-session cookie shows
  // (only those this server gave out for the room), so that one guest's sockets keep no other
  // guest out. None: the address it came from.
  std::optional<std::string> slot_caller(const net::Request& head) const;
  // The refusal of a room socket's upgrade, or the session it is opened for.
  std::variant<GuestApiError, GuestSession> check_upgrade(const net::Request& request, std::string_view slug) const;

  // Called with the socket's session when a room socket opens and closes (the capacity counts).
  void socket_opened(const GuestSession& session) const;
  void socket_closed(const GuestSession& session) const;
  // Whether the socket's guest may still be there: session, space and link alive.
  bool session_still_valid(const GuestSession& session) const;

  RoomAccess& access() const { return access_; }
  std::uint64_t now_ms() const;

  static std::optional<GuestPath> split_guest_path(std::string_view path);

 private:
  net::Response dispatch(const net::Request& request, std::string_view path, std::string_view query) const;
  net::Response health(const net::Request& request) const;
  net::Response serve_asset(std::string_view name) const;
  net::Response serve_page(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response enter_with_link(const net::Request& request, const std::string& slug, std::string_view query,
                                std::uint64_t now) const;
  net::Response unlock(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  enum class Sent : std::uint8_t { NoRoom, Unconfirmed, Confirmed };
  // Queues the prompt in the room (then runs `queued`) and waits at most 3 s for the Host.
  Sent send_and_wait(const std::string& slug, RoomAccess::RoomPrompt prompt, const std::function<void()>& queued) const;
  // A guest's prompt into the room: the link, the room's limits, the rate window, the precheck
  // (when it applies), the audit record and the wait. Sets `held` when it waits for review.
  struct Submission {
    const Space* space = nullptr;
    const GuestSession* session = nullptr;
    std::string text;
    // (media type, bytes) as the guest sent them; re-encoded only once every cheaper check passed.
    std::vector<std::pair<std::string, std::string>> images;
    bool precheck = false;
    std::string request_id;
    std::optional<std::string> label;
    std::uint64_t now = 0;
  };
  std::variant<GuestApiError, Sent> submit_guest_prompt(Submission s, bool& held) const;
  // The guest's link in the space while it is live.
  static const SpaceLink* session_link(const Space& space, const GuestSession& session, std::uint64_t now);
  net::Response confirm(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response discard(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response prompt(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response action(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response leave(const net::Request& request, const std::string& slug) const;
  net::Response cancel(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response bootstrap(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  // The read endpoints: the gate (GET, client label, session, space, live link), then the read.
  struct ReadGate {
    std::optional<std::string> label;
    GuestSession session;
    Space space;
  };
  std::variant<GuestApiError, ReadGate> read_gate(const net::Request& request, const std::string& slug,
                                                  std::uint64_t now, bool with_label) const;
  void audit_guest_read(const ReadGate& gate, AuditKind kind, std::string detail) const;
  net::Response files(const net::Request& request, const std::string& slug, std::uint64_t now,
                      std::string_view query) const;
  net::Response file(const net::Request& request, const std::string& slug, std::uint64_t now,
                     std::string_view query) const;
  net::Response diff(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response terminal(const net::Request& request, const std::string& slug, std::uint64_t now) const;
  net::Response terminal_switch(const net::Request& request, const std::string& slug, std::uint64_t now,
                                bool open) const;
  net::Response run_endpoint(const GuestEndpoint& endpoint, const net::Request& request, const std::string& slug,
                             std::string_view query) const;
  std::optional<GuestApiError> terminal_unavailable(const Space& space) const;
  std::optional<Space> space_for_slug(std::string_view slug) const;
  std::optional<GuestSession> session_of(const net::HeaderList& headers, std::string_view slug,
                                         std::uint64_t now) const;

  RoomAccess& access_;
  GuestSeams seams_;
  // Unlock guesses being checked, per lockout key, so one address never has more guesses than
  // the lockout allows while the slow checks run.
  mutable std::mutex guesses_mutex_;
  mutable std::map<std::string, std::uint32_t> guesses_in_flight_;
  // Request ids of prompts per guest (session digest, id), so a retry reaches the Host once.
  mutable PromptReceipts receipts_;
  // The prompts held for confirmation under the strict precheck, per session token.
  struct PendingReview {
    std::string text, tag;
    std::uint64_t created_ms = 0;
  };
  mutable std::mutex reviews_mutex_;  // "pending reviews"
  mutable std::map<std::string, PendingReview> pending_reviews_;
};

}  // namespace veknative::collab
