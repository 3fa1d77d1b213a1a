#include "vek/wire/goal.hpp"

#include <string_view>
#include "vek/wire/json_access.hpp"

namespace vek::wire {

using nlohmann::json;

namespace {

double number_of(const json* v) { return v && v->is_number() ? v->get<double>() : 0.0; }

const json kNull;

}  // namespace

std::optional<GoalRecord> read_goal(const json& goal, const json& rounds_started,
                                    std::optional<std::string> activation) {
  const std::string* id = json_string_member(goal, "id");
  if (id == nullptr) return std::nullopt;
  GoalRecord g;
  g.id = *id;
  if (const std::string* o = json_string_member(goal, "objective")) g.objective = *o;
  if (const std::string* p = json_string_member(goal, "phase")) g.phase = *p;
  if (const json* br = json_member(goal, "blockedReason")) {
    if (const std::string* m = json_string_member(*br, "message")) g.blocked_reason = *m;
  }
  g.activation = std::move(activation);
  g.revision = number_of(json_member(goal, "revision"));
  g.max_goal_rounds = number_of(json_member(goal, "maxGoalRounds"));
  g.rounds_started = number_of(&rounds_started);
  return g;
}

std::optional<GoalRecord> read_goal_snapshot(const json& data) {
  const json* goal = json_member(data, "goal");
  if (goal == nullptr) return std::nullopt;
  const json* rounds = json_member(data, "roundsStarted");
  return read_goal(*goal, rounds ? *rounds : kNull, std::nullopt);
}

std::optional<GoalRecord> read_goal_activation(const json& data) {
  if (data.is_null()) return std::nullopt;
  const json* goal = json_member(data, "goal");
  if (goal != nullptr && goal->is_null()) return std::nullopt;
  const json& obj = (goal != nullptr && goal->is_object()) ? *goal : data;

  std::optional<std::string> activation;
  const json* act = json_member(obj, "activation");
  if (act == nullptr) act = json_member(data, "activation");
  if (act != nullptr && act->is_string()) activation = act->get<std::string>();

  const json* rounds = json_member(obj, "roundsStarted");
  return read_goal(obj, rounds ? *rounds : kNull, std::move(activation));
}

void apply_stream_delta(StreamingAttempt& attempt, const json& chunk) {
  const std::string* type = json_string_member(chunk, "type");
  const std::string* text = json_string_member(chunk, "text");
  if (type == nullptr || text == nullptr) return;
  if (*type == "text-delta") {
    attempt.text.append(*text);
  } else if (*type == "reasoning-delta") {
    attempt.reasoning.append(*text);
  }
}

namespace {

StreamingAttempt fresh_attempt(const json& v, std::string_view id_key) {
  StreamingAttempt a;
  if (const std::string* id = json_string_member(v, id_key)) a.attempt_id = *id;
  a.turn = number_of(json_member(v, "turn"));
  a.step = number_of(json_member(v, "step"));
  a.streaming = true;
  return a;
}

}  // namespace

void read_active_attempt(std::optional<StreamingAttempt>& attempt, const json& snapshot) {
  const json* active = json_member(snapshot, "activeAttempt");
  if (active == nullptr) return;
  StreamingAttempt a = fresh_attempt(*active, "attemptId");
  const json* stream = json_member(*active, "stream");
  if (stream == nullptr || !stream->is_array()) return;
  for (const json& chunk : *stream) apply_stream_delta(a, chunk);
  if (!a.text.empty() || !a.reasoning.empty()) attempt = std::move(a);
}

void read_stream_chunk(std::optional<StreamingAttempt>& attempt, const json& frame) {
  const std::string* type = json_string_member(frame, "type");
  if (type == nullptr) return;
  if (*type == "start") {
    attempt = fresh_attempt(frame, "attemptId");
  } else if (*type == "chunk") {
    if (!attempt) return;
    if (const json* chunk = json_member(frame, "chunk")) apply_stream_delta(*attempt, *chunk);
  } else if (*type == "end") {
    if (!attempt) return;
    const json* outcome = json_member(frame, "outcome");
    const std::string* kind = outcome ? json_string_member(*outcome, "kind") : nullptr;
    if (kind != nullptr && *kind == "abandoned") {
      attempt.reset();
    } else {
      attempt->streaming = false;
    }
  }
}

}  // namespace vek::wire
