// How the App carries out a file effect a handler asked for: the one place the window's handlers'
// files are written, on the blocking pool and never on the window's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/context.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app {

// Writes the effect's file the way its kind says; none, or why it could not be written. Blocks
// on the disk: the App calls it only from a task of `FileWrites`.
std::optional<std::string> write_effect_file(const effect::WriteFile& write);

// The App's file and store writes, one lane per path or store: each write becomes a task on the
// blocking pool that answers with the write's own answer (nothing for a write without one), and
// the writes of one lane land in the order they were asked, whichever task the pool runs first (a
// task writes the ones asked before its own that no task has written yet), so the last one asked
// is what the file holds. Writes of different lanes do not wait for each other.
class FileWrites {
 public:
  FileWrites();
  toolkit::Task write(effect::WriteFile write);
  toolkit::Task write(effect::StoreWrite write);

 private:
  struct Lanes;
  std::shared_ptr<Lanes> lanes_;
};

}  // namespace veknative::app
