// Turns at a check that runs at most once an interval, handed out fairly among claimants that ask
// again when told. Each claimant holds at most one place in the line; the line is ordered by how
// many of its turns each claimant has spent on a wrong answer (fewest first), then by when its
// place was made. A place lasts only while its claimant asks again when told: one not asked for
// within the time it was told (never more than `renew_ms`) and `grace_ms` lapses, so that places
// nobody asks for hold nobody back, and one asked for early goes to the back of its rank, so that
// asking nonstop gains nothing. A plain value: its owner keeps it behind a lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace veknative::base {

struct PacedTiming {
  std::uint64_t interval_ms = 1000;  // between two turns
  std::uint64_t renew_ms = 3000;     // the longest wait told: a waiting claimant asks at least this often
  std::uint64_t grace_ms = 1000;     // how late an asking claimant may come back
};

class PacedTurns {
 public:
  using Timing = PacedTiming;
  explicit PacedTurns(Timing timing = {}) : timing_(timing) {}

  // 0: the claimant's turn is now and taken (the next lies an interval later). Else how long the
  // claimant waits before it asks again; its place is kept until then (and the grace).
  std::uint64_t ask(const std::string& who, std::uint64_t now_ms);
  // The claimant's turn ended in a wrong answer: from now on it stands behind every claimant that
  // spent fewer.
  void spent(const std::string& who, std::uint64_t now_ms);
  // The claimant is done (its turn ended right): its place and its count go.
  void forget(const std::string& who);

  // Nothing to keep: no place in the line and no turn still ahead.
  bool idle(std::uint64_t now_ms) const { return line_.empty() && next_ms_ <= now_ms; }
  // Forgets the counts of claimants that neither asked nor spent for `keep_ms`.
  void purge(std::uint64_t now_ms, std::uint64_t keep_ms);
  std::size_t waiting() const { return line_.size(); }
  std::size_t claimants() const { return claimants_.size(); }

 private:
  using Key = std::tuple<std::uint32_t, std::uint64_t, std::string>;  // spent, place made, who
  struct Claimant {
    std::uint32_t spent = 0;
    std::uint64_t touched_ms = 0;
    bool placed = false;
    std::uint64_t placed_ms = 0, due_ms = 0;
  };
  Key key_of(const std::string& who, const Claimant& c) const { return {c.spent, c.placed_ms, who}; }
  void leave_line(const std::string& who, Claimant& c);
  // Drops the places at the head of the line whose claimants did not come back in time.
  void drop_lapsed_heads(std::uint64_t now_ms);

  // How far down the line a claimant's wait is worked out.
  static constexpr std::uint64_t kLookAhead = 256;
  Timing timing_;
  std::uint64_t next_ms_ = 0;
  std::unordered_map<std::string, Claimant> claimants_;
  std::set<Key> line_;
};

}  // namespace veknative::base
