// The fair line of turns at a paced check: who goes first, and how places are kept and lost.
#include <gtest/gtest.h>

#include "base/paced_turns.hpp"

using veknative::base::PacedTurns;

namespace {

constexpr std::uint64_t kT0 = 1'000'000;

// Turns a second apart; a waiting claimant is told at most 3 s and may be a second late.
PacedTurns line() { return PacedTurns({.interval_ms = 1000, .renew_ms = 3000, .grace_ms = 1000}); }

TEST(PacedTurns, OneTurnAnIntervalAndWhoGuessedWrongLessGoesFirst) {
  PacedTurns turns = line();
  EXPECT_EQ(turns.ask("a", kT0), 0u);
  turns.spent("a", kT0);
  EXPECT_EQ(turns.ask("a", kT0 + 10), 990u) << "the next turn lies an interval after the last";
  EXPECT_EQ(turns.ask("b", kT0 + 10), 990u) << "b has spent nothing: it stands ahead of a";
  EXPECT_EQ(turns.waiting(), 2u);
  EXPECT_EQ(turns.ask("a", kT0 + 1000), 1000u) << "a waits behind b, back when told";
  EXPECT_EQ(turns.ask("b", kT0 + 1000), 0u);
  EXPECT_EQ(turns.ask("a", kT0 + 2000), 0u);
  turns.forget("a");
  turns.forget("b");
  EXPECT_EQ(turns.claimants(), 0u);
  EXPECT_TRUE(turns.idle(kT0 + 3000));
}

TEST(PacedTurns, PlacesNotAskedForInTimeLapseAndEarlyAskersGoToTheBack) {
  PacedTurns turns = line();
  ASSERT_EQ(turns.ask("x", kT0), 0u);
  for (int i = 0; i < 10; ++i) turns.ask("s" + std::to_string(i), kT0);  // ten places, never asked for again
  const std::uint64_t told = turns.ask("zed", kT0);
  EXPECT_EQ(told, 3000u) << "the longest wait told";
  // By then the ten are as late as a place may be: the next ask of zed lands after their lapse.
  const std::uint64_t again = turns.ask("zed", kT0 + told);
  EXPECT_EQ(again, 1001u);
  EXPECT_EQ(turns.ask("zed", kT0 + told + again), 0u);
  EXPECT_EQ(turns.waiting(), 0u);

  // One asking nonstop keeps losing its place to one that waits as told.
  PacedTurns fair = line();
  ASSERT_EQ(fair.ask("x", kT0), 0u);
  const std::uint64_t wait = fair.ask("patient", kT0 + 1);
  for (std::uint64_t t = kT0 + 2; t < kT0 + 1 + wait; t += 50) EXPECT_NE(fair.ask("eager", t), 0u);
  EXPECT_EQ(fair.ask("eager", kT0 + 1 + wait), 1000u) << "behind the patient one";
  EXPECT_EQ(fair.ask("patient", kT0 + 1 + wait), 0u);
}

}  // namespace
