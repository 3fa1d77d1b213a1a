// Named values that travel between features in messages and job records: the pages of the apps
// surface and the operations of a git job.
#pragma once

#include <cstdint>

namespace veknative::app {

// The page the apps surface shows, None while the surface is closed. The pages of the window's
// own features are numbered here; a feature folder that adds a page names it in its apps_pages.def
// (a row `VEK_APPS_PAGE(Name)`), which the build gathers after them, in folder order. What a page
// is (its view, its opening, its tile) its feature registers (core/entries.hpp).
enum class AppsPage : std::uint8_t {
  Overview = 0,
  Plugins = 1,
  Automation = 2,
  Hub = 3,  // the collaboration hub
  CastCentre = 4,
  GuestRoom = 5,  // joining a room as a guest
#define VEK_APPS_PAGE(Name) Name,
#include "app/registry/apps_pages.def"
#undef VEK_APPS_PAGE
  None = 255,
};

// The operation of a branch panel or failure dialog git job. Switch runs off the GUI thread too
// and holds the panel busy like the others; Summary reads what a push carries for its change
// summary; List reads the folder's current branch and, for the panel, its local branches.
enum class GitOpKind : std::uint8_t {
  Pull = 0,
  Push = 1,
  Delete = 2,
  Create = 3,
  Refresh = 4,
  Summary = 5,
  Switch = 6,
  List = 7
};

// A step a git job runs before its operation, in the same job; when it fails the operation does
// not run.
enum class GitJobStep : std::uint8_t {
  None = 0,
  SetUpstream = 1,  // set the branch's upstream
  RemoteToSsh = 2,  // point the remote at its SSH URL
};

}  // namespace veknative::app
