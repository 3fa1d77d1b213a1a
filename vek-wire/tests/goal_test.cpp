#include "vek/wire/goal.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vek::wire;

TEST(Goal, Readers) {
  auto g = read_goal_snapshot(json::parse(
      R"({"roundsStarted":3,"goal":{"id":"g1","objective":"ship","revision":7,"maxGoalRounds":10,"roundsStarted":99,"blockedReason":{"message":"waiting"}}})"));
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, (GoalRecord{"g1", "ship", "active", "waiting", std::nullopt, 7, 10, 3}));

  auto empty_phase = read_goal(json::parse(R"({"id":"g","phase":"","blockedReason":"plain"})"), json(), std::nullopt);
  ASSERT_TRUE(empty_phase);
  EXPECT_EQ(empty_phase->phase, "");
  EXPECT_FALSE(empty_phase->blocked_reason);

  EXPECT_FALSE(read_goal(json::parse(R"({"id":5})"), json(), std::nullopt));
  EXPECT_FALSE(read_goal_snapshot(json::parse(R"({"id":"g"})")));

  // Activation: "goal" a string → the data itself is the goal object.
  auto a = read_goal_activation(json::parse(R"({"goal":"x","id":"d","activation":"manual","roundsStarted":2})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "d");
  EXPECT_EQ(a->activation, "manual");
  EXPECT_EQ(a->rounds_started, 2);
  EXPECT_FALSE(read_goal_activation(json::parse(R"({"goal":null,"id":"d"})")));
  EXPECT_FALSE(read_goal_activation(json()));
  // The goal's own activation wins; a non-string one there hides the data's.
  auto own = read_goal_activation(json::parse(R"({"activation":"outer","goal":{"id":"g","activation":"inner","roundsStarted":4}})"));
  EXPECT_EQ(own->activation, "inner");
  EXPECT_EQ(own->rounds_started, 4);
  auto hidden = read_goal_activation(json::parse(R"({"activation":"outer","goal":{"id":"g","activation":1}})"));
  EXPECT_FALSE(hidden->activation);
  auto outer = read_goal_activation(json::parse(R"({"activation":"outer","goal":{"id":"g"}})"));
  EXPECT_EQ(outer->activation, "outer");
}

TEST(Goal, StreamingAttemptLifecycle) {
  std::optional<StreamingAttempt> a;
  read_stream_chunk(a, json::parse(R"({"type":"chunk","chunk":{"type":"text-delta","text":"x"}})"));
  EXPECT_FALSE(a) << "a chunk before start changes nothing";

  read_stream_chunk(a, json::parse(R"({"type":"start","attemptId":"a1","turn":2,"step":1})"));
  ASSERT_TRUE(a);
  for (const char* chunk : {R"({"type":"text-delta","text":"Hel"})", R"({"type":"text-delta","text":"lo"})",
                            R"({"type":"reasoning-delta","text":"r"})", R"({"type":"text","text":"no"})",
                            R"({"type":"text-delta","text":1})"}) {
    read_stream_chunk(a, json{{"type", "chunk"}, {"chunk", json::parse(chunk)}});
  }
  EXPECT_EQ(*a, (StreamingAttempt{"a1", "Hello", "r", 2, 1, true}));

  read_stream_chunk(a, json::parse(R"({"type":"end"})"));
  EXPECT_EQ(*a, (StreamingAttempt{"a1", "Hello", "r", 2, 1, false}));
  read_stream_chunk(a, json::parse(R"({"type":"end","outcome":{"kind":"completed"}})"));
  EXPECT_TRUE(a);

  read_stream_chunk(a, json::parse(R"({"type":"start","attemptId":"a2"})"));
  EXPECT_EQ(*a, (StreamingAttempt{"a2", "", "", 0, 0, true})) << "start discards the earlier text";
  read_stream_chunk(a, json::parse(R"({"type":"end","outcome":{"kind":"abandoned"}})"));
  EXPECT_FALSE(a);
  read_stream_chunk(a, json::parse(R"({"type":"end"})"));
  EXPECT_FALSE(a);
}

TEST(Goal, ActiveAttemptFromSnapshot) {
  std::optional<StreamingAttempt> a = StreamingAttempt{"old", "kept", "", 0, 0, false};
  read_active_attempt(a, json::parse(R"({"activeAttempt":{"attemptId":"n","stream":[]}})"));
  EXPECT_EQ(a->attempt_id, "old") << "an empty stream leaves the ended attempt in place";
  read_active_attempt(a, json::parse(R"({"activeAttempt":{"attemptId":"n","stream":{"type":"text-delta","text":"x"}}})"));
  EXPECT_EQ(a->attempt_id, "old");
  read_active_attempt(a, json::parse(R"({})"));
  EXPECT_EQ(a->attempt_id, "old");
  read_active_attempt(a, json::parse(
      R"({"activeAttempt":{"attemptId":"n","turn":1,"step":"s","stream":[{"type":"reasoning-delta","text":"th"},{"type":"text-delta","text":"A"}]}})"));
  EXPECT_EQ(*a, (StreamingAttempt{"n", "A", "th", 1, 0, true}));
}
