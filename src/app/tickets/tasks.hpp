// The ticket service's calls as background tasks: each copies the session, runs one request of
// the tickets client on the blocking pool and answers with its one result message.
#pragma once

#include <optional>
#include <string>

#include "app/core/services.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app::tickets_feature::tasks {

toolkit::Task me_and_list(const PlatformAccess& s);                                            // TicketsListLoaded
toolkit::Task detail(const PlatformAccess& s, std::string ticket_no);                          // TicketsDetailLoaded
toolkit::Task create(const PlatformAccess& s, std::string body);                               // TicketsCreated
toolkit::Task transition(const PlatformAccess& s, std::string ticket_no, std::string status);  // TicketsTransitioned
toolkit::Task run_start(const PlatformAccess& s, std::string ticket_no);                       // TicketsRunStarted
toolkit::Task run_finish(const PlatformAccess& s, std::string run_no, bool succeeded);         // TicketsRunFinished
// `request` comes back with the reply (TicketsConfigLoaded).
toolkit::Task config_get(const PlatformAccess& s, std::uint64_t request, std::optional<std::string> product,
                         std::optional<std::string> repo, std::optional<std::string> env);
toolkit::Task config_write(const PlatformAccess& s, std::string scope, std::string scope_ref, std::string key,
                           std::string value);        // TicketsConfigSaved
toolkit::Task success_rate(const PlatformAccess& s);  // TicketsSuccessRateLoaded

}  // namespace veknative::app::tickets_feature::tasks
