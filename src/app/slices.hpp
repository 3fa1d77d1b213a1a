// The features' records the App aggregates, in one place: the App holds one of each, and the App's
// own files (the runners that build each feature's room among them) read them through here. The
// build gathers every feature folder's state.hpp.
#pragma once

#include "app/registry/states.hpp"
