// What the composer's views read: the core's facts and the composer record. Built from the App
// wherever a view of the feature is called with it.
#pragma once

#include "app/core/view_facts.hpp"

namespace veknative::app {

struct ComposerSlice;

struct ComposerView : ViewFacts {
  ComposerView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const ComposerSlice& composer;
};

// The trimmed editor text is not empty, or something is staged.
bool composer_has_content(const ComposerView& app);

}  // namespace veknative::app
