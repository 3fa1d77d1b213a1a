// The tickets feature's interface texts in the interface language.
#pragma once

#include <string>

#include "app/core/notice.hpp"
#include "tickets/records.hpp"
#include "ui/text_keys.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::tickets_feature {

inline std::string ticket_text(ui::UiLanguage language, ui::UiTextKey key) {
  return std::string(ui::ui_text(language, key));
}

// A failure of the platform service as the user reads it; what the service said stays verbatim.
NoticeText tickets_error_notice(const tickets::TicketsError& error);
std::string tickets_error_text(const tickets::TicketsError& error, ui::UiLanguage language);

}  // namespace veknative::app::tickets_feature
