// What the sessions feature's views read: the core's facts and the sessions record. Built from
// the App wherever a view of the feature is called with it.
#pragma once

#include <functional>
#include <vector>

#include "app/core/collab_records.hpp"
#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

struct SessionsSlice;

struct SessionsView : ViewFacts {
  SessionsView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const SessionsSlice& sessions;
  std::vector<CollabRoomBadge> shared_rooms;  // the spaces this window shares, as the sidebar marks them
  // The guest room feature's saved remote rooms, which the sidebar lists under the groups.
  std::function<toolkit::Element(const ui::Palette&)> remote_rooms;
};

}  // namespace veknative::app
