// Goal records and the streaming assistant attempt of a session.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vek::wire {

// The session's goal: an objective the agent pursues over several rounds.
struct GoalRecord {
  std::string id;
  std::string objective;
  std::string phase = "active";
  std::optional<std::string> blocked_reason;  // "blockedReason"."message"
  std::optional<std::string> activation;
  double revision = 0;
  double max_goal_rounds = 0;
  double rounds_started = 0;
  friend bool operator==(const GoalRecord&, const GoalRecord&) = default;
};

// The assistant attempt that is streaming (or has just ended) in a session.
struct StreamingAttempt {
  std::string attempt_id;
  std::string text;
  std::string reasoning;
  double turn = 0;
  double step = 0;
  bool streaming = true;
  friend bool operator==(const StreamingAttempt&, const StreamingAttempt&) = default;
};

// A goal object with the rounds-started value (any JSON; non-numbers read as 0) and an optional
// activation. Nothing when the object has no string "id".
std::optional<GoalRecord> read_goal(const nlohmann::json& goal, const nlohmann::json& rounds_started,
                                    std::optional<std::string> activation);

// The data of a goal event: "goal" (required) with "roundsStarted" read from the data itself.
std::optional<GoalRecord> read_goal_snapshot(const nlohmann::json& data);

// The data of a goal activation; its "goal", or the data itself when "goal" is missing or no
// object; nothing when the data or its "goal" is null.
std::optional<GoalRecord> read_goal_activation(const nlohmann::json& data);

// Applies one stream chunk ("text-delta" / "reasoning-delta" with a string "text").
void apply_stream_delta(StreamingAttempt& attempt, const nlohmann::json& chunk);

// Takes the snapshot's "activeAttempt" when its replayed stream carries text or reasoning.
void read_active_attempt(std::optional<StreamingAttempt>& attempt, const nlohmann::json& snapshot);

// Applies one frame of the assistant stream ("start", "chunk", "end").
void read_stream_chunk(std::optional<StreamingAttempt>& attempt, const nlohmann::json& frame);

}  // namespace vek::wire
