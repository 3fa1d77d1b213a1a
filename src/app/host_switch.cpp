// Starting the Host client and moving the window onto another Host (the one the relay side runs,
// so that the phone and this computer share one Host).
#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>

#include "app/collab/handlers.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/state.hpp"
#include "app/handlers.hpp"
#include "app/guest_room/messages.hpp"
#include "app/cast/state.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/window/state.hpp"
#include "app/host_link.hpp"
#include "app/relay/pairing_update.hpp"
#include "base/log.hpp"
#include "host/lan_address.hpp"
#include "host/process.hpp"
#include "model/session_model.hpp"
#include "protocol/client.hpp"
#include "base/text.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {}  // namespace

HostLink spawn_host_link(const HostEndpoint& endpoint, std::shared_ptr<const model::HeldTranscripts> held,
                         std::uint32_t launched_pid) {
  protocol::HostClientOptions client_options;
  client_options.reclaim_stale_hosts = [] { return host::reclaim_stale_hosts(); };
  if (launched_pid != 0)
    client_options.check_launched_host = [base = endpoint.base, launched_pid] {
      return host::launched_host_refusal(base, launched_pid);
    };
  // A snapshot's transcript is made on the client's thread: the fold here only takes it in.
  client_options.held_end = model::held_end_reader(held);
  client_options.prepare_snapshot = model::snapshot_preparer(std::move(held));
  auto client =
      std::make_shared<protocol::HostClient>(protocol::spawn_host_client(endpoint, false, std::move(client_options)));
  HostLink link;
  link.commands = client->commands;
  link.events = std::make_shared<protocol::Receiver<protocol::HostEvent>>(std::move(client->events));
  link.client = std::move(client);
  return link;
}

bool host_is_this_machine(std::string_view url, const std::optional<std::string>& relay_host_bind,
                          const std::optional<std::string>& lan_address) {
  if (is_loopback_url(url)) return true;
  const std::string text(url);  // the parsed view refers to this text
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || parsed->host().empty()) return false;
  std::string host = base::ascii_lower(parsed->host());
  // An IPv6 host is written in brackets in the URL; compare its bare form.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (relay_host_bind) {
    std::string bind = std::string(base::trim_unicode(*relay_host_bind));
    while (!bind.empty() && (bind.front() == '[' || bind.front() == ']')) bind.erase(bind.begin());
    while (!bind.empty() && (bind.back() == '[' || bind.back() == ']')) bind.pop_back();
    if (!bind.empty() && base::ascii_lower(bind) == host) return true;
  }
  return lan_address && !lan_address->empty() && base::ascii_lower(*lan_address) == host;
}

bool App::quiet_for_host_switch() const {
  const auto& model = session_model;
  if (std::any_of(model.sessions.begin(), model.sessions.end(), [](const auto& s) { return s.running; })) return false;
  return !model.open_session || !model.open_session->active_attempt;
}

Task App::switch_to_relay_host(HostEndpoint endpoint) {
  const std::string base = endpoint.base;
  EffectSink effects;
  switch_to_host(std::move(endpoint), effects);
  Task work = carry_out(effects.take(), Task::none());
  // 12.
  StatusNotice moved;
  moved.text = ui::text_key::MovedWindowOntoRelay;
  moved.error = false;
  set_status(*this, moved.text);
  window.status_notice = std::move(moved);
  base::logger("VEKNative::app")->info("app: moved onto the relay Host {}", base);
  // The messages the move queued are handled now, as a message's would be.
  return join_tasks(std::move(work), handle_queued());
}

void App::switch_to_host(HostEndpoint endpoint, EffectSink& effects) {
  auto log = base::logger("VEKNative::app");
  // 1. The session to follow again on the new Host.
  const std::optional<std::string> remembered = session_model.selected_session_id;
  // 2. (A Host process kept from an earlier relay connection would end here; the window keeps
  //    none until the relay client runs inside it.)
  // 3. The old client: ask it to stop what it runs, then close its queue. Commands still queued
  //    for it are lost; the new client starts with the session list below.
  if (host_link) {
    EffectSink last;
    last.host(protocol::cmd::Shutdown{});
    carry_out_now(*this, last);
    host_link.reset();
  }
  // 4. A fresh session model for the new Host; the prompts whose fate only the old Host could tell
  //    are given up (those typed go back to their drafts).
  give_up_old_host_prompts(composer, sessions.new_session.has_value());
  session_model = model::SessionModel{};
  window.notice_line.reset();
  // Notices about the old Host's sessions stay with it.
  window.status_notice.reset();
  composer.prompt_notice.reset();
  composer.prompt_notice_session.reset();
  composer.prompt_notice_details.clear();
  composer.composer_notice.reset();
  composer.composer_notice_session.reset();
  // What the old Host delivered or described belongs to it: pictures, attachments and its desktop.
  pictures.loaded_attachments.clear();
  pictures.requested_attachments.clear();
  pictures.loaded_images.clear();
  pictures.requested_images.clear();
  pictures.image_requested_at.clear();
  pictures.media_scan_at.reset();
  settings.desktop_capabilities.reset();
  // The cloud storage page starts over with the session state; it is not read again until Reload.
  settings.cloud_page = cloud::new_cloud_settings_page(settings.cloud_page.config_path);
  settings.local_files = 0;
  settings.capabilities_requested = false;
  terminal.terminal_id.reset();
  terminal.terminal_size_sent = false;
  // 5. The new client.
  host_link = connect_host_ ? connect_host_(endpoint) : spawn_host_link(endpoint, session_model.held_transcripts);

  // 6. The LAN gateway follows a Host on this computer; one elsewhere stops it.
  const bool loopback = is_loopback_url(endpoint.base);
  const bool here = host_is_this_machine(endpoint.base, env_("VEK_RELAY_HOST_BIND"), host::local_lan_address());
  const bool cast_lan = cast.cast_service_mode == 1 || cast.cast_service_mode == 3;
  if (here && (loopback || cast_lan)) {
    if (relay.lan_gateway) {
      if (!relay.lan_gateway->set_upstream(relay_panel::pairing_host_of(endpoint)))
        log->warn("lan gateway: cannot follow the new Host");
    } else {
      relay.lan_gateway =
          services.window->start_lan_gateway(relay_panel::pairing_host_of(endpoint), cast.cast_service_mode);
    }
  } else if (relay.lan_gateway) {
    relay.lan_gateway->stop();
    relay.lan_gateway.reset();
  }
  // 7. Pairing announces the gateway's port only for a loopback Host (a service still starting
  //    takes them up once it runs).
  std::optional<std::uint16_t> lan_port;
  if (loopback && relay.lan_gateway) lan_port = relay.lan_gateway->port();
  if (relay.pairing_service) {
    relay.pairing_service->set_lan_port(lan_port);
    relay.pairing_service->set_host(relay_panel::pairing_host_of(endpoint));
  } else if (relay.pairing_starting) {
    relay.pairing_moved.emplace(relay_panel::pairing_host_of(endpoint), lan_port);
  }
  // 8, 9. Casting and collaboration follow the new Host.
  services.cast->publish_routes(endpoint.base);
  services.collab->set_host(endpoint.base);
  services.collab->set_host_endpoint(endpoint);
  // The rooms a run before stored come back on it, and are stored, on the collaboration's lane.
  effects.write_store(
      kCollabStore, [collab = services.collab, endpoint] { return collab->resume_stored_rooms(endpoint); },
      collab_feature::collab_store_written);
  // 10, 11.
  host_endpoint = endpoint;
  queued_messages.push_back(msg::CollabHostSyncTick());  // the phone bridge follows the new Host
  effects.host(protocol::cmd::ListSessions{});
  if (remembered) effects.host(protocol::cmd::FollowSession{*remembered});
}

}  // namespace veknative::app
