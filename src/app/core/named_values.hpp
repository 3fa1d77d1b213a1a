// Named values that travel between features in messages and job records: the page of the apps
// surface and the operations of a git job.
#pragma once

#include <cstdint>

namespace veknative::app {

// The page the apps surface shows, carried by value in messages and records. Its values are listed
// in core/apps_page.hpp, which the files that name a page include: a feature folder's pages are
// among them, and a file that names none then stays the same whichever folders a build adds.
enum class AppsPage : std::uint8_t;
// The apps surface is closed (AppsPage::None).
inline constexpr AppsPage kNoAppsPage{255};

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
