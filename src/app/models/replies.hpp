// The models page's form and its rows' deletion on the Host's replies: what an event the window
// folds does to them (read after the fold, from what was copied of the event before it), and the
// form's end once models were added or an addition failed.
#pragma once

#include <cstdint>
#include <string>

#include "app/models/update.hpp"
#include "protocol/host_event.hpp"

namespace veknative::app::models_feature {

// What the page needs of an event, taken before the fold consumes it.
struct ModelsCapture {
  enum class Kind : std::uint8_t {
    None,
    Directory,    // a provider directory arrived
    Credentials,  // credentials were described or stored
    Added,        // models were added, or the addition failed (the form's end comes after)
    Deleted,
    DeleteFailed,  // `text`: the failure
    Updated,       // `provider`, `model`: the row saved
    UpdateFailed,  // `text`: the failure
    Lost,          // `text`: why the link dropped
    Failed,        // `text`: a refused request the form waited for
  };
  Kind kind = Kind::None;
  std::string provider;
  std::string model;
  std::string text;
};
ModelsCapture models_capture(const protocol::ev::ProviderDirectory& directory);
ModelsCapture models_capture(const protocol::ev::CredentialsDescribed& described);
ModelsCapture models_capture(const protocol::ev::CredentialsStored& stored);
ModelsCapture models_capture(const protocol::ev::ModelsAdded& added);
ModelsCapture models_capture(const protocol::ev::ModelsAddFailed& failed);
ModelsCapture models_capture(const protocol::ev::ModelDeleted& deleted);
ModelsCapture models_capture(const protocol::ev::ModelDeleteFailed& failed);
ModelsCapture models_capture(const protocol::ev::ModelUpdated& updated);
ModelsCapture models_capture(const protocol::ev::ModelUpdateFailed& failed);
ModelsCapture models_capture(const protocol::ev::Disconnected& lost);
ModelsCapture models_capture(const protocol::ev::Error& error);

// After the fold: the open form follows the provider directory and the credentials, a change in
// flight ends, a failure is shown on the form or the rows.
void models_folded(ModelsPage& page, const ModelsCapture& capture);

// Models were added or a row saved: the form shows it is done. True when it was the row editor.
bool models_added(ModelsPage& page);
// The addition failed at `stage`: the form says so ("settings": the settings are read again).
void models_add_failed(ModelsPage& page, Context& c, const std::string& stage, const std::string& message);

}  // namespace veknative::app::models_feature
