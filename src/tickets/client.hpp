// The client of the platform's ticket service, which lives under "/p/vek_platform_plugin" at the
// relay service's address: one blocking exchange per call (a fresh HTTP client, the Bearer token
// of the stored relay session, a time limit for the whole exchange), its reply judged by the
// envelope reader. Nothing is kept between calls and nothing is logged; the token goes only into
// the Authorization header. Run the calls on a task, never on the GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "tickets/records.hpp"

namespace veknative::tickets {

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hexadecimal).
std::string encode_path_segment(std::string_view text);

// The base URL without its trailing slashes, the service's prefix, then `path`.
std::string platform_url(std::string_view base_url, std::string_view path);

// "?page=…&page_size=…" then "&kind=", "&state=" (when given and not empty) and "&q=" (the search
// text trimmed, when that is not empty), values encoded.
std::string ticket_list_query(std::int64_t page, std::int64_t page_size, const std::optional<std::string>& kind,
                              const std::optional<std::string>& state, const std::optional<std::string>& search);

// "?product=…&repo=…&env=…" with the references that are given and not empty; empty without any.
std::string config_scope_query(const std::optional<std::string>& product, const std::optional<std::string>& repo,
                               const std::optional<std::string>& env);

// What every call needs: the session's base URL and token, and the time limits (seams for tests).
struct PlatformSession {
  std::string base_url;
  std::string token;
  std::chrono::milliseconds time_limit{15000};
  std::chrono::milliseconds create_time_limit{20000};
};

template <class T>
using TicketsResult = Result<T, TicketsError>;

struct MeAndPage {
  Me me;
  TicketPage page;
  friend bool operator==(const MeAndPage&, const MeAndPage&) = default;
};

TicketsResult<Me> tickets_me(const PlatformSession& s);
TicketsResult<TicketPage> tickets_list(const PlatformSession& s, std::int64_t page, std::int64_t page_size,
                                       const std::optional<std::string>& kind = std::nullopt,
                                       const std::optional<std::string>& state = std::nullopt,
                                       const std::optional<std::string>& search = std::nullopt);
// The identity, then the first page of 50; the first error ends it.
TicketsResult<MeAndPage> tickets_me_and_list(const PlatformSession& s);
TicketsResult<TicketDetail> tickets_detail(const PlatformSession& s, std::string_view ticket_no);
// `body` is the new-ticket object as compact JSON.
TicketsResult<Ticket> tickets_create(const PlatformSession& s, std::string body);
TicketsResult<Ticket> tickets_transition(const PlatformSession& s, std::string_view ticket_no, std::string_view status,
                                         const std::optional<std::string>& note = std::nullopt);
TicketsResult<void> tickets_run_start(const PlatformSession& s, std::string_view ticket_no);
TicketsResult<void> tickets_run_finish(const PlatformSession& s, std::string_view run_no, bool succeeded);
TicketsResult<ConfigSnapshot> tickets_config_get(const PlatformSession& s, const std::optional<std::string>& product,
                                                 const std::optional<std::string>& repo,
                                                 const std::optional<std::string>& env);
TicketsResult<JsonValue> tickets_config_write(const PlatformSession& s, std::string_view scope,
                                              std::string_view scope_ref, std::string_view key, std::string_view value);
TicketsResult<SuccessRate> tickets_success_rate(const PlatformSession& s);

// The request bodies, compact JSON with members in byte order of their keys.
std::string transition_body(std::string_view status, const std::optional<std::string>& note);
std::string run_start_body(std::string_view ticket_no);
std::string run_finish_body(bool succeeded);
std::string config_write_body(std::string_view scope, std::string_view scope_ref, std::string_view key,
                              std::string_view value);

}  // namespace veknative::tickets
