// The features' records the App aggregates, in one place: the App holds one of each, and the App's
// own files (the runners that build each feature's room among them) read them through here.
#pragma once

#include "app/apps/state.hpp"
#include "app/cast/state.hpp"
#include "app/collab/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/guest_room/state.hpp"
#include "app/models/state.hpp"
#include "app/pickers/state.hpp"
#include "app/pictures/state.hpp"
#include "app/preview/state.hpp"
#include "app/relay/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/tickets/state.hpp"
#include "app/transcript/state.hpp"
#include "app/update/state.hpp"
#include "app/window/state.hpp"
