#include "app/tickets/tasks.hpp"

#include "app/core/tasks.hpp"
#include "app/tickets/messages.hpp"
#include "tickets/client.hpp"

namespace veknative::app::tickets_feature::tasks {

namespace {

using tickets::TicketsError;

tickets::PlatformSession session_of(const PlatformAccess& s) {
  return tickets::PlatformSession{s.base_url, s.token, s.time_limit, s.create_time_limit};
}

Result<tickets::JsonValue, TicketsError> done_of(tickets::TicketsResult<void> r) {
  using R = Result<tickets::JsonValue, TicketsError>;
  return r ? R(tickets::JsonValue()) : R(err(std::move(r).error()));
}

// One call on the blocking pool; a call that throws answers as a network failure.
template <class Make, class Call>
toolkit::Task run(Make make, Call call) {
  using R = std::decay_t<decltype(call())>;
  return run_blocking([make, call]() -> Message { return make(call()); }, "tickets task: {}",
                      [make](std::string what) -> Message {
                        return make(R(err(TicketsError{TicketsError::Kind::Network, std::move(what)})));
                      });
}

}  // namespace

toolkit::Task me_and_list(const PlatformAccess& s) {
  return run([](auto r) { return msg::TicketsListLoaded(std::move(r)); },
             [p = session_of(s)] { return tickets::tickets_me_and_list(p); });
}

toolkit::Task detail(const PlatformAccess& s, std::string ticket_no) {
  return run([](auto r) { return msg::TicketsDetailLoaded(std::move(r)); },
             [p = session_of(s), ticket_no] { return tickets::tickets_detail(p, ticket_no); });
}

toolkit::Task create(const PlatformAccess& s, std::string body) {
  return run([](auto r) { return msg::TicketsCreated(std::move(r)); },
             [p = session_of(s), body] { return tickets::tickets_create(p, body); });
}

toolkit::Task transition(const PlatformAccess& s, std::string ticket_no, std::string status) {
  return run([](auto r) { return msg::TicketsTransitioned(std::move(r)); },
             [p = session_of(s), ticket_no, status] { return tickets::tickets_transition(p, ticket_no, status); });
}

toolkit::Task run_start(const PlatformAccess& s, std::string ticket_no) {
  return run([](auto r) { return msg::TicketsRunStarted(std::move(r)); },
             [p = session_of(s), ticket_no] { return done_of(tickets::tickets_run_start(p, ticket_no)); });
}

toolkit::Task run_finish(const PlatformAccess& s, std::string run_no, bool succeeded) {
  return run(
      [](auto r) { return msg::TicketsRunFinished(std::move(r)); },
      [p = session_of(s), run_no, succeeded] { return done_of(tickets::tickets_run_finish(p, run_no, succeeded)); });
}

toolkit::Task config_get(const PlatformAccess& s, std::uint64_t request, std::optional<std::string> product,
                         std::optional<std::string> repo, std::optional<std::string> env) {
  return run(
      [request](auto r) {
        return msg::TicketsConfigLoaded(ConfigRead{request, std::move(r)});
      },
      [p = session_of(s), product, repo, env] { return tickets::tickets_config_get(p, product, repo, env); });
}

toolkit::Task config_write(const PlatformAccess& s, std::string scope, std::string scope_ref, std::string key,
                           std::string value) {
  return run([](auto r) { return msg::TicketsConfigSaved(std::move(r)); },
             [p = session_of(s), scope, scope_ref, key, value] {
               return tickets::tickets_config_write(p, scope, scope_ref, key, value);
             });
}

toolkit::Task success_rate(const PlatformAccess& s) {
  return run([](auto r) { return msg::TicketsSuccessRateLoaded(std::move(r)); },
             [p = session_of(s)] { return tickets::tickets_success_rate(p); });
}

}  // namespace veknative::app::tickets_feature::tasks
