// The names of the features' records, for the headers that hold or hand on references to them
// (the App, the root view's input) without needing their fields. app/slices.hpp defines them all.
#pragma once

namespace veknative::app {

#define VEK_FEATURE_RECORD(Record, member) struct Record;
#define VEK_FEATURE_HANDLERS(list)
#include "app/registry/features.def"
#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD
struct ComposerDraft;  // composer/state.hpp: a draft a fork restores

// The App's own copy of each record, held out of line (app_state.cpp) so that a record's change
// does not reach every file that names the App.
struct FeatureRecords;

}  // namespace veknative::app
