// Runs a release when the scope it guards ends, on every road out of it (a return, a throw), unless
// it was let off: the one way to pair a taking with its giving back where the two stand apart.
#pragma once

#include <utility>

namespace veknative::base {

template <class Release>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Release release) : release_(std::move(release)) {}
  ~ScopeExit() {
    if (armed_) release_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The release will not run: what it gives back was handed on.
  void dismiss() { armed_ = false; }

 private:
  Release release_;
  bool armed_ = true;
};

}  // namespace veknative::base
