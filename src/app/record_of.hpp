// The record of each feature the App holds, found by its type: the App's member that the feature's
// feature.def names (VEK_FEATURE_RECORD). The dispatch table hands it to the handlers that take it,
// the Host event routes to the steps that take it (the room `own<Record>`).
#pragma once

#include "app/app.hpp"

namespace veknative::app {

template <class Record>
Record& record_of(App& app);
#define VEK_FEATURE_RECORD(Record, member) \
  template <> \
  inline Record& record_of<Record>(App & app) { \
    return app.member; \
  }
#define VEK_FEATURE_HANDLERS(list)
#include "app/registry/features.def"
#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD

}  // namespace veknative::app
