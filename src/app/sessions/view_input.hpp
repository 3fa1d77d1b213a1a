// What the sessions feature's views read: the core's facts and the sessions record. Built from
// the App wherever a view of the feature is called with it.
#pragma once

#include "app/core/view_facts.hpp"

namespace veknative::app {

struct SessionsSlice;

struct SessionsView : ViewFacts {
  SessionsView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const SessionsSlice& sessions;
};

}  // namespace veknative::app
