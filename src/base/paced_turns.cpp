#include "base/paced_turns.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace veknative::base {

void PacedTurns::leave_line(const std::string& who, Claimant& c) {
  if (!c.placed) return;
  line_.erase(key_of(who, c));
  c.placed = false;
}

void PacedTurns::drop_lapsed_heads(std::uint64_t now_ms) {
  while (!line_.empty()) {
    const std::string who = std::get<2>(*line_.begin());
    Claimant& c = claimants_[who];
    if (c.due_ms + timing_.grace_ms >= now_ms) return;
    leave_line(who, c);
  }
}

std::uint64_t PacedTurns::ask(const std::string& who, std::uint64_t now_ms) {
  drop_lapsed_heads(now_ms);
  Claimant& c = claimants_[who];
  c.touched_ms = now_ms;
  // One that came back too late has lost its place, and so has one that asks before it was told
  // to: asking nonstop never keeps a claimant ahead of one that waits its turn.
  if (c.placed && (c.due_ms + timing_.grace_ms < now_ms || now_ms < c.due_ms)) leave_line(who, c);
  if (!c.placed) {
    c.placed = true;
    c.placed_ms = now_ms;
    c.due_ms = now_ms;
    line_.insert(key_of(who, c));
  }
  // Those ahead (counted as far as it matters): each is either served in its turn or lapses
  // when its claimant does not come back, so the wait told never runs past the last lapse.
  const std::uint64_t interval = std::max<std::uint64_t>(timing_.interval_ms, 1);
  const Key mine = key_of(who, c);
  std::uint64_t ahead = 0, last_lapse = 0;
  bool all_seen = true;
  for (auto it = line_.begin(); it != line_.end() && *it != mine; ++it) {
    if (ahead == kLookAhead) {
      all_seen = false;
      break;
    }
    ++ahead;
    last_lapse = std::max(last_lapse, claimants_[std::get<2>(*it)].due_ms + timing_.grace_ms + 1);
  }
  const std::uint64_t turn_free = std::max(next_ms_, now_ms) - now_ms;
  if (turn_free == 0 && ahead == 0) {
    leave_line(who, c);
    next_ms_ = now_ms + interval;
    return 0;
  }
  std::uint64_t told = std::min(turn_free + ahead * interval, std::max<std::uint64_t>(timing_.renew_ms, 1));
  if (ahead > 0 && all_seen) told = std::min(told, std::max(turn_free, last_lapse - now_ms));
  told = std::max<std::uint64_t>(told, 1);
  c.due_ms = now_ms + told;
  return told;
}

void PacedTurns::spent(const std::string& who, std::uint64_t now_ms) {
  Claimant& c = claimants_[who];
  c.touched_ms = now_ms;
  const bool placed = c.placed;
  leave_line(who, c);
  if (c.spent < std::numeric_limits<std::uint32_t>::max()) ++c.spent;
  if (placed) {
    c.placed = true;
    line_.insert(key_of(who, c));
  }
}

void PacedTurns::forget(const std::string& who) {
  auto it = claimants_.find(who);
  if (it == claimants_.end()) return;
  leave_line(who, it->second);
  claimants_.erase(it);
}

void PacedTurns::purge(std::uint64_t now_ms, std::uint64_t keep_ms) {
  for (auto it = claimants_.begin(); it != claimants_.end();) {
    Claimant& c = it->second;
    if (c.placed && c.due_ms + timing_.grace_ms < now_ms) leave_line(it->first, c);
    it = !c.placed && c.touched_ms + keep_ms <= now_ms ? claimants_.erase(it) : std::next(it);
  }
}

}  // namespace veknative::base
