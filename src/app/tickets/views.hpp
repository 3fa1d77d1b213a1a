// The tickets views, each a function of the feature's record, the appearance and the language:
// the tickets list (with its notice cards) and the new-ticket form it draws in its place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tickets/state.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"

namespace veknative::app::tickets_feature {

// The line height of the tickets screens' texts.
inline constexpr float kLine = 1.3f;

// The tickets the list shows: for a user who may report defects but not create requirements,
// the defects and the tickets awaiting verification; for everyone else all of them.
std::vector<const tickets::Ticket*> visible_tickets(const TicketListState& list);

// Labels shared by the list and the detail.
std::string_view status_label(tickets::TicketStatus s, ui::UiLanguage language);
std::string_view kind_label(tickets::TicketKind k, ui::UiLanguage language);
std::string_view priority_label(tickets::TicketPriority p);

toolkit::Element view_tickets_list(const TicketListState& list, const std::optional<TicketForm>& form, bool light,
                                   ui::UiLanguage language, bool signed_in);
// Whether the list speaks to a signed-in account: an identity is held, or its load runs or failed
// (only a stored sign-in starts one), so a failed identity read is shown instead of "Sign in first".
bool tickets_signed_in(const TicketListState& list);
toolkit::Element view_ticket_form(const TicketForm& form, bool light, ui::UiLanguage language);

// The states a ticket in `state` may be moved to, in the order of their buttons.
std::vector<tickets::TicketStatus> next_statuses(tickets::TicketStatus state);
// The reproduction text: numbered steps, then "Expected: …" and "Actual: …"; none when there is
// nothing to show.
std::optional<std::string> reproduction_text(const tickets::JsonValue& repro, ui::UiLanguage language);
toolkit::Element view_ticket_detail(const TicketDetailState& detail, bool light, ui::UiLanguage language);
toolkit::Element view_tickets_config(const ConfigCentreState& config, bool light, ui::UiLanguage language);

}  // namespace veknative::app::tickets_feature
