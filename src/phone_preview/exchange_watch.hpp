// The watch on the exchange folder: each file the phone's side writes, replaces or deletes there
// (the frame request `watch.json`, the target, control, web and display requests, the settings)
// is reported on a channel whose waker tells the window, so the window sleeps while no phone
// watches or asks and wakes at once when one does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/channel.hpp"
#include "base/result.hpp"

namespace veknative::phone_preview {

// Whether news of the exchange folder's entry `name` (`gone`: it left the folder) is the phone
// side's: what this program writes there itself, or a request it took, wakes nothing.
bool phone_side_change(std::string_view name, bool gone);

class ExchangeWatch {
 public:
  // Creates the folder (private) when missing and watches it on a thread of its own: "watch
  // {dir}: {cause}" where the system cannot watch it.
  static Result<std::unique_ptr<ExchangeWatch>> start(const std::filesystem::path& dir);
  // Stops and joins the thread; the channel closes.
  ~ExchangeWatch();
  ExchangeWatch(const ExchangeWatch&) = delete;
  ExchangeWatch& operator=(const ExchangeWatch&) = delete;

  // The names that changed, in order (an overflowed system queue gives an empty name; at most 64
  // wait, the rest are dropped); the receiver's waker runs on the watch's thread.
  const std::shared_ptr<base::Receiver<std::string>>& changes() const;
  // Takes everything reported so far; true when anything was.
  bool drain();

 private:
  struct Impl;
  explicit ExchangeWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::phone_preview
