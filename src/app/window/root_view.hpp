// What the root view and its layers read, built once per frame by the root view: the core's facts
// and the window's own record. The features' views the root places it takes by their
// registrations (core/entries.hpp), which hand each view its own record; a view that builds its
// input from the App is handed the App (`root`).
#pragma once

#include "app/core/view_facts.hpp"

namespace veknative::app {

struct WindowSlice;

struct RootViewInput : ViewFacts {
  RootViewInput(const App& app);  // NOLINT(google-explicit-constructor): the layers are called with the App
  const WindowSlice& window;
};

}  // namespace veknative::app
