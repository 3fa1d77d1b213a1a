// What the window feature's own views read: the core's facts and the window record. Built from
// the App wherever a view of the feature is called with it.
#pragma once

#include "app/core/view_facts.hpp"

namespace veknative::app {

struct WindowSlice;

struct WindowView : ViewFacts {
  WindowView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const WindowSlice& window;
};

}  // namespace veknative::app
