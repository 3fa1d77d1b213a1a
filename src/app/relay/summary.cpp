// The relay link in the words the mobile access views share: the status page's rows, its help
// texts and the header's account badge all read one summary of the window's relay state.
#include <fmt/format.h>

#include "app/relay/links.hpp"
#include "app/relay/state.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "app/relay/words.hpp"
#include "relay/client.hpp"
#include "relay/gui.hpp"
#include "ui/text_keys/relay.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::relay_panel {

namespace {

std::string tunnel_label(relay::TunnelState t, ui::UiLanguage language) {
  switch (t) {
    case relay::TunnelState::Running: return std::string(ui::ui_text(language, ui::text_key::TunnelConnected));
    case relay::TunnelState::Failed: return std::string(ui::ui_text(language, ui::text_key::TunnelFailed));
    default: return std::string(ui::ui_text(language, ui::text_key::DirectNoTunnel));
  }
}

}  // namespace

RelaySummary relay_summary(const RelaySlice& s, ui::UiLanguage language, std::uint64_t now_unix) {
  RelaySummary out;
  out.mode = static_cast<std::uint8_t>(relay_link_state(s));
  out.account = shown_account(s);
  const auto* c = relay_connection(s);
  if (!c) {
    if (out.account.empty()) out.account = "—";
    // No client status yet: a failed connect keeps its text while relay.json holds the session.
    if (s.links && s.links->failed_connect) out.last_error = account_message_words(*s.links->failed_connect, language);
    return out;
  }
  const auto& st = c->status;
  out.host_id = st.host_id;
  out.slug = st.slug;
  out.trusted_host = st.trusted_host;
  if (st.public_host)
    out.data_plane_url = fmt::format("{}://{}", st.data_plane_scheme.value_or("https"), *st.public_host);
  out.relay_text = c->base_url;
  out.relay_host = relay::url_authority(c->base_url).value_or(c->base_url);
  const std::string age = st.last_heartbeat_unix ? relay::heartbeat_age_text(*st.last_heartbeat_unix, now_unix)
                                                 : std::string(ui::ui_text(language, ui::text_key::NoHeartbeatYet));
  out.heartbeat_line = fmt::format("{} · {}", age, st.heartbeats);
  out.tunnel_label = tunnel_label(st.tunnel_state, language);
  out.last_error = st.last_error;
  if (st.last_error)
    if (auto worded = network_failure_words(*st.last_error, language)) out.last_error = std::move(worded);
  // Only a Host this program started ends with the window; one given by its address (--url)
  // keeps running, and after a disconnect there is no phone access left to lose.
  const bool host_outlives_window = s.links && s.links->window_host && s.links->window_host->given;
  if (!c->stopped && !host_outlives_window)
    out.window_hint = std::string(ui::ui_text(language, ui::text_key::ClosingWindowStopsApp));
  return out;
}

}  // namespace veknative::app::relay_panel
