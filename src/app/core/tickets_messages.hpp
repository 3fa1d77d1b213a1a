// The small messages of the tickets views (the list, the new-ticket form, the ticket detail and
// the configuration centre) as the App receives them, and the configuration layers. Plain values;
// the ticket service's records are the tickets client's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/result_equality.hpp"
#include "tickets/records.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

// What the new-ticket form view emits.
struct TicketFormMessage {
  enum class Kind : std::uint8_t {
    Submit,
    Cancel,
    ProductChanged,
    TitleChanged,
    DetailsEdited,
    StepsEdited,
    ExpectedChanged,
    ActualChanged,
    AcceptanceEdited,
    PriorityPicked,
  };
  Kind kind = Kind::Submit;
  std::string text;              // the ...Changed kinds
  toolkit::EditorAction action;  // the ...Edited kinds
  std::uint8_t priority = 2;     // PriorityPicked: 0 to 3
  friend bool operator==(const TicketFormMessage&, const TicketFormMessage&) = default;
};

// What the tickets list emits (and, as Form, the form inside it).
struct TicketsScreenMessage {
  enum class Kind : std::uint8_t { Form, Reload, SignIn, OpenForm, CloseForm, OpenTicket };
  Kind kind = Kind::Reload;
  TicketFormMessage form;  // Form
  std::string ticket_no;   // OpenTicket
  friend bool operator==(const TicketsScreenMessage&, const TicketsScreenMessage&) = default;
};

// What the ticket detail emits.
struct TicketDetailMessage {
  enum class Kind : std::uint8_t { Close, Refresh, Transition, StartRun, FinishRun };
  Kind kind = Kind::Close;
  tickets::TicketStatus to = tickets::TicketStatus::Draft;  // Transition
  std::string run_no;                                       // FinishRun
  bool succeeded = false;                                   // FinishRun
  friend bool operator==(const TicketDetailMessage&, const TicketDetailMessage&) = default;
};

// A configuration read's reply with the number of the read that asked for it.
struct ConfigRead {
  std::uint64_t request = 0;
  Result<tickets::ConfigSnapshot, tickets::TicketsError> result = err(tickets::TicketsError{});
  friend bool operator==(const ConfigRead&, const ConfigRead&) = default;
};

// The layers of the configuration centre, by their wire names "global", "product", "repo", "env".
enum class ConfigLayer : std::uint8_t { Global, Product, Repo, Env };
inline std::string_view config_layer_name(ConfigLayer l) {
  constexpr std::string_view names[] = {"global", "product", "repo", "env"};
  return names[static_cast<std::size_t>(l)];
}

// What the configuration centre emits.
struct ConfigCentreMessage {
  enum class Kind : std::uint8_t {
    ReloadConfig,
    StartEdit,
    EditTextChanged,
    SaveEdit,
    LayerPicked,
    ProductScopeChanged,
    RepoScopeChanged,
    EnvScopeChanged,
  };
  Kind kind = Kind::ReloadConfig;
  std::string text;                         // StartEdit: the item's key; the ...Changed kinds: the text
  ConfigLayer layer = ConfigLayer::Global;  // LayerPicked
  friend bool operator==(const ConfigCentreMessage&, const ConfigCentreMessage&) = default;
};

}  // namespace veknative::app
