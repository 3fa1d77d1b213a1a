// The tickets feature's record: the identity and first page of tickets, the shown ticket, the
// open new-ticket form, the configuration centre and the success rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/notice.hpp"
#include "app/core/tickets_messages.hpp"
#include "tickets/records.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

struct TicketListState {
  std::optional<tickets::TicketPage> page;
  std::optional<tickets::Me> me;
  std::optional<NoticeText> error;  // worded when drawn
  // What the held error was: not signed in, or a session the service no longer takes, is mended
  // by signing in, not by a retry.
  std::optional<tickets::TicketsError::Kind> error_kind;
  bool loading = false;
  bool loaded = false;  // the last identity and list load succeeded
};

struct TicketDetailState {
  std::optional<std::string> ticket_no;  // the ticket last opened, loaded again after a sign-in
  std::optional<tickets::TicketDetail> detail;
  std::optional<NoticeText> error;
  bool loading = false;
};

// The open new-ticket form.
struct TicketForm {
  std::string product;
  std::string title;
  std::string expected;
  std::string actual;
  std::optional<NoticeText> error;
  toolkit::EditorContent details;
  toolkit::EditorContent steps;
  toolkit::EditorContent acceptance;
  tickets::TicketKind kind = tickets::TicketKind::Requirement;
  bool submitting = false;
  std::uint8_t priority = 2;  // P2
};

struct ConfigCentreState {
  // The configuration reads asked for, counted: only the reply to the last one is shown, so a
  // slow reply for a scope the user has left does not replace the newer scope's.
  std::uint64_t requests = 0;
  std::string edit_text;
  std::string product_scope;
  std::string repo_scope;
  std::string env_scope;
  ConfigLayer layer = ConfigLayer::Global;
  std::optional<tickets::ConfigSnapshot> snapshot;
  std::optional<NoticeText> error_text;
  std::optional<std::string> editing_key;
  std::optional<NoticeText> notice;
  bool loading = false;
  bool loaded_once = false;
};

struct SuccessRateState {
  std::optional<tickets::SuccessRate> rate;
  std::optional<NoticeText> error;
  bool loading = false;
};

struct TicketsSlice {
  // The quiet start-up load of the identity and list: asked once per signed-in period.
  bool platform_me_requested = false;
  bool platform_me_known = false;  // an identity is held
  TicketListState list;
  TicketDetailState detail;
  std::optional<TicketForm> form;
  ConfigCentreState config;
  SuccessRateState success;
};

}  // namespace veknative::app
