// The model catalogue and the model selection waiting for the Host: the feature's record.
#pragma once

#include <cstdint>
#include <optional>

#include "vek/wire/records/providers.hpp"

namespace veknative::app {

struct ModelsSlice {
  std::uint64_t seen_model_revision = 0;
  std::uint32_t catalog_poll_ticks = 0;
  std::uint8_t model_selection_wait = 0;
  bool catalog_requested = false;
  std::optional<vek::wire::ModelSelection> pending_model_selection;
  bool new_model_opened = false;
  bool catalog_loading = false;  // the public model catalogue is being downloaded
};

}  // namespace veknative::app
