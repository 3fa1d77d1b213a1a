// How long the program's views took to build. The runtime times every build and keeps the figures
// as its own state (as it keeps where measured widgets are), and hands the program a read-only
// view of them, so a program that reports its frame times reads them here instead of timing
// itself inside its view.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace veknative::toolkit {

class ViewTimes {
 public:
  // Builds so far; they are numbered from 0 in the order they ran.
  std::uint64_t builds() const { return builds_; }
  // The time all builds so far took together.
  std::chrono::nanoseconds total() const { return total_; }
  // The longest of the builds numbered `first` and on; zero when there are none.
  std::chrono::nanoseconds worst_since(std::uint64_t first) const;
  // One more build that took `took` (the runtime's; tests feed figures of their own).
  void add(std::chrono::nanoseconds took);

 private:
  std::uint64_t builds_ = 0;
  std::chrono::nanoseconds total_{0};
  // The builds no later build outlasted (numbers rising, times falling): the worst since any
  // number is the first of them at or after it. Past `kKept` of them the oldest goes, and the
  // worst of a long stretch of ever shorter builds is then the longest of the kept ones.
  std::deque<std::pair<std::uint64_t, std::chrono::nanoseconds>> peaks_;
  static constexpr std::size_t kKept = 4096;
};

}  // namespace veknative::toolkit
