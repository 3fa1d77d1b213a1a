// The mobile access panel: the relay sign-in and registration form while signed out, else the
// status page of the relay link (account, host id, slug, trusted host, heartbeat, last error) with
// Disconnect or Reconnect; and the height estimate the root view places the popover with.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
struct RelaySlice;
}
namespace veknative::relay {
struct AccountForm;
}

namespace veknative::app::relay_panel {

toolkit::Element view_mobile_access(const RelaySlice& state, ui::UiLanguage language, const ui::Palette& p);
// The look of the sign-in and registration form's text fields in each state.
toolkit::InputStyle sign_in_input_style(const ui::Palette& p, toolkit::InputStatus status);
// The laid-out panel's height (padding included), estimated from its rows and wrapped texts.
float mobile_access_height(const RelaySlice& state, ui::UiLanguage language);
// The popover's height for a panel of `estimate` px in a window `window_height` px tall: at least
// 360, at most 700 and the window height less 69 (the panel scrolls inside).
float mobile_access_panel_height(float estimate, float window_height);
// The panel as the popover slot's member, with the height of its card in the window.
std::optional<toolkit::Element> view_mobile_access_popover(const RelaySlice& state, const ViewFacts& facts);
float mobile_access_popover_height(const RelaySlice& state, const ViewFacts& facts);
// The e-mail code block's words at `now`: the button's label and whether it may be pressed (a
// cooldown counts down "Resend 60s"), and once a code was sent, the masked address with the
// minutes the code has left ("a****@example.com · 10m", or "expired").
struct EmailCodeWords {
  std::string button;
  bool enabled = true;
  std::optional<std::string> status;
};
EmailCodeWords email_code_words(const relay::AccountForm& form, std::chrono::steady_clock::time_point now,
                                ui::UiLanguage language);
// When those words next change after `now` (the cooldown's or the code's next whole second), none
// while nothing counts down: nothing else wakes the window for them while the user waits.
std::optional<std::chrono::steady_clock::time_point> email_code_next_change(const relay::AccountForm& form,
                                                                            std::chrono::steady_clock::time_point now);
// The note beside the invite field: what the typed text was read as.
std::string invite_note(std::string_view typed, ui::UiLanguage language);
// The submit button's words: the mode's action, or "Working…" while the form is busy.
std::string submit_label(bool register_mode, bool busy, ui::UiLanguage language);

// The relay link in the words every mobile access view shows it with (the status page's rows, its
// help texts and the account badge), read from the window's relay state; it changes nothing.
struct RelaySummary {
  std::uint8_t mode = 0;  // the link as `relay_link_code` gives it
  std::string account;    // trimmed; "—" while no connection or relay.json names one
  std::optional<std::string> host_id, slug, trusted_host;
  std::optional<std::string> data_plane_url;  // "https://…" unless the relay named another scheme
  std::string relay_text;                     // the relay's address
  std::string relay_host;                     // its host:port, or the address itself when it does not parse
  std::string heartbeat_line;                 // the heartbeat's age and count ("42s · 17")
  std::string tunnel_label;                   // "direct / no tunnel", "tunnel connected" or "tunnel failed"
  std::optional<std::string> last_error;
  std::optional<std::string> window_hint;  // while closing the window would end the relay's Host
  friend bool operator==(const RelaySummary&, const RelaySummary&) = default;
};
RelaySummary relay_summary(const RelaySlice& state, ui::UiLanguage language, std::uint64_t now_unix);

// The relay link as the rails show it: 0 signed out, 1 connecting, 2 online, 3 failed, 4 stopped
// (the panel's own rule).
std::uint8_t relay_link_code(const RelaySlice& state);
// The account of the relay connection, trimmed; none while no connection exists.
std::optional<std::string> relay_account_name(const RelaySlice& state);

// The card of a phone's pending pairing request over `base`; none while no request waits.
std::optional<toolkit::Element> view_pairing_request_card(const RelaySlice& relay, const ViewFacts& app,
                                                          const toolkit::Element& base);

// One of the sign-in form's two mode tabs ("Sign in", "Create account"): the chosen one stands
// out and, like both while a request runs, does not react; a ring while it has the focus.
toolkit::Element auth_mode_tab(const ui::Palette& p, ui::UiLanguage language, bool register_tab, bool register_mode,
                               bool busy, bool focused);

// Lines of a text wrapped at any character at that width (wide characters count the font size,
// white space 0.3 of it, the rest 0.56).
std::uint32_t estimate_wrapped_lines(std::string_view text, float max_width, float font_size);

}  // namespace veknative::app::relay_panel
