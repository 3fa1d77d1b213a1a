// The new-ticket form: a fresh form of a kind, the kind a user may create, the checks before a
// submit and the create request's body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tickets/state.hpp"
#include "ui/language.hpp"

namespace veknative::app::tickets_feature {

TicketForm new_ticket_form(tickets::TicketKind kind);
// Requirement when the user may create requirements, else defect when defects, else none.
std::optional<tickets::TicketKind> creatable_ticket_kind(const tickets::Me& me);
// The first failing check's message in the interface language, or none.
std::optional<NoticeText> validate_ticket_form(const TicketForm& form);
// The create body as compact JSON, members in byte order of their keys.
std::string ticket_form_body(const TicketForm& form);
// The pieces between line feeds, trimmed of Unicode white space, empty ones dropped.
std::vector<std::string> non_empty_lines(std::string_view text);
// Applies one form message to the open form (not Submit, which the handler runs).
void apply_form_edit(TicketForm& form, const TicketFormMessage& message);

// The label of a platform role ("Member" for an id outside the known set).
std::string_view role_label(std::string_view role, ui::UiLanguage language);
// Every distinct label of the user's roles, in order, joined by " · "; empty without roles.
std::string role_badge_text(const tickets::Me& me, ui::UiLanguage language);

}  // namespace veknative::app::tickets_feature
