// The watch on the cast stores for a window that acts on them: a change of a store file (by this
// process or another), the end of a receiver window it started, and the moment a grant or a
// session runs out are each reported on a channel, whose waker tells the window. Nothing is read
// while nothing happens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"

namespace veknative::cast {

struct StoreChange {
  enum class Kind : std::uint8_t {
    Store,         // `name`, a watched store file, changed
    ProcessEnded,  // the watched process `pid` ended
    Due,           // the moment asked for with `wake_at` came
  };
  Kind kind = Kind::Store;
  std::string name;
  pid_t pid = 0;
};

class StoreWatch {
 public:
  // Watches the files named `names` in `folder` (made as the stores make it when missing) on a
  // thread of its own.
  static Result<std::unique_ptr<StoreWatch>, Error> start(const std::filesystem::path& folder,
                                                          std::vector<std::string> names);
  // Stops and joins the thread; the channel closes.
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  // What happened, in order; the receiver's waker runs on the watch's thread.
  const std::shared_ptr<base::Receiver<StoreChange>>& changes() const;
  // Reports once when the process ends (at once when it already has); false when the system
  // cannot watch it.
  bool watch_process_end(pid_t pid);
  // Reports `Due` once the Unix second `unix_secs` has begun; a later call replaces the moment,
  // none forgets it.
  void wake_at(std::optional<std::uint64_t> unix_secs);

 private:
  struct Impl;
  explicit StoreWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::cast
