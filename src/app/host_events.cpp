// Host events: the tick's drain of the Host client's queue and the handler of one event.
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"

namespace veknative::app {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Events that are finished before the session model sees them.
bool consumed_before_fold(const protocol::HostEvent& event) {
  if (auto* e = std::get_if<protocol::ev::Error>(&event)) {
    const auto& c = e->context;
    return starts_with(c, "pluginManager/") || c == "session/updateQueue" || c == "session/openWorkspacePath" ||
           c == "llm/complete";
  }
  return std::holds_alternative<protocol::ev::Completion>(event) ||
         std::holds_alternative<protocol::ev::AttachmentLoaded>(event) ||
         std::holds_alternative<protocol::ev::FileBytesLoaded>(event) ||
         std::holds_alternative<protocol::ev::ExplorerDirectoryLoaded>(event) ||
         std::holds_alternative<protocol::ev::FilePageLoaded>(event) ||
         std::holds_alternative<protocol::ev::DesktopCapabilitiesLoaded>(event) ||
         std::holds_alternative<protocol::ev::PathOpened>(event);
}

}  // namespace

void App::drain_host_events() {
  if (!host_link || !host_link->events) return;
  std::vector<protocol::HostEvent> batch;
  while (auto event = host_link->events.try_recv()) batch.push_back(std::move(*event));
  const auto started = services.clock->now();
  const auto count = batch.size();
  for (auto& event : batch) {
    if (auto* request = std::get_if<protocol::ev::Waterfall>(&event);
        request && services.collab->has_room(request->agent_id)) {
      if (request->event == "approval/request") {
        nlohmann::json outcome = nlohmann::json::object();
        outcome["kind"] = "result";
        outcome["value"] = "rejected";
        send(protocol::cmd::AnswerEvent{request->client_id, request->event_id, std::move(outcome)});
        services.collab->record_audit_event(request->agent_id, "approval_auto_denied");
        continue;
      }
      if (request->event == "user-questions/request" &&
          services.collab->forward_to_room(request->agent_id, request->event_id, request->client_id,
                                           request->request)) {
        continue;
      }
    }
    on_host_event(std::move(event));
  }
  batch.clear();
  if (view_flags.frame_log_enabled && view_flags.frame_stats && count > 0) {
    auto& stats = *view_flags.frame_stats;
    stats.pump_total += std::chrono::duration_cast<std::chrono::nanoseconds>(services.clock->now() - started);
    stats.events += static_cast<std::uint32_t>(count);
    frame_log_report(stats, services.clock->now(), *services.frame_log);
  }
}

void App::on_host_event(protocol::HostEvent event) {
  if (consumed_before_fold(event)) {
    static const auto log = base::logger("VEKNative::app");
    log->debug("host event {} is not handled yet", protocol::event_name(event));
    return;
  }
  // The collaboration service attributes the Host's echo of a guest's prompt.
  if (auto* snap = std::get_if<protocol::ev::Snapshot>(&event)) {
    for (const auto& record : snap->snapshot.records)
      services.collab->record_prompt_source(snap->snapshot.session_id, record);
  } else if (auto* one = std::get_if<protocol::ev::Event>(&event)) {
    services.collab->record_prompt_source(one->session_id, one->event);
  }

  on_session_road_event(event);
  auto effects = model::apply_host_event(session_model, std::move(event));
  if (status_after_fork) {
    session_model.status_line = std::move(*status_after_fork);
    status_after_fork.reset();
  }

  for (auto& effect : effects) {
    std::visit(
        [this](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, model::effect::RefreshSessions>) {
            send(protocol::cmd::ListSessions{});
          } else if constexpr (std::is_same_v<E, model::effect::OpenSession>) {
            model::set_selected_session(session_model, e.session_id);
            send(protocol::cmd::FollowSession{e.session_id});
          } else if constexpr (std::is_same_v<E, model::effect::LoadGoals>) {
            send(protocol::cmd::LoadGoals{e.session_id});
          } else {
            // Finishing or reporting a request to add models belongs to the models page.
          }
        },
        effect);
  }
}

}  // namespace veknative::app
