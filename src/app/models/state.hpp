// The model catalogue and the model selection waiting for the Host, the public model catalogue
// kept for the run, the models page's new-model / edit-model form and its rows' deletion: the
// feature's record.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/notice.hpp"
#include "providers/catalog.hpp"
#include "providers/form.hpp"
#include "vek/wire/records/providers.hpp"

namespace veknative::app {

// How often a connected Host that sent no model catalogue is asked for it again.
inline constexpr std::chrono::milliseconds kCatalogRetry{4000};

struct ModelsSlice {
  bool catalog_requested = false;
  // A connected Host that sent no catalogue is asked again at this time.
  std::optional<std::chrono::steady_clock::time_point> catalog_retry_at;
  std::optional<vek::wire::ModelSelection> pending_model_selection;
  // When the selection stops waiting for the Host's confirmation.
  std::optional<std::chrono::steady_clock::time_point> model_selection_deadline;
  bool new_model_at_start = false;  // --new-model: the form opens once a Host is connected
  bool new_model_opened = false;
  bool catalog_loading = false;  // the public model catalogue is being loaded
  // The public model catalogue once a load delivered it (handed to every new form), and the
  // failure text of the last load that failed.
  std::shared_ptr<const providers::PublicCatalog> catalog_cache;
  bool catalog_from_cache = false;
  std::optional<std::string> catalog_failure;
  // The model row whose deletion waits for the user's confirmation: provider id, model id.
  std::optional<std::pair<std::string, std::string>> model_delete_pending;
  // The new-model wizard or the model-row editor (closed when absent).
  std::optional<providers::ModelFormState> model_form;
  // A model row's deletion is on its way to the Host; the last deletion's failure (or what the
  // page waits for before it can delete).
  bool model_row_busy = false;
  std::optional<NoticeText> model_row_error;  // worded when drawn
};

}  // namespace veknative::app
