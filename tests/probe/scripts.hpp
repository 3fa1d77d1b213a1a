// Scripts of the fake Host shared by the probe tests: a Host with one workspace and one session
// whose stream opens with a snapshot.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vektest {

using nlohmann::json;

inline json session_event(const std::string& kind, double seq, json data = json::object()) {
  return json{{"type", "event"}, {"event", {{"type", kind}, {"seq", seq}, {"time", 1}, {"data", std::move(data)}}}};
}

inline json assistant_frame(json frame) { return json{{"type", "assistant-stream"}, {"frame", std::move(frame)}}; }

inline json workspace(const std::string& id, const std::string& title, json sessions = json::array(),
                      const std::string& path = "/work/main") {
  return json{{"workspaceId", id}, {"path", path}, {"title", title}, {"sessionIds", std::move(sessions)}};
}

// One workspace "w1" with the session "s1"; session/follow opens with a snapshot.
inline json base_script(const std::string& session_id = "s1") {
  return json{
      {"streams",
       {{"workspace/follow",
         {{"items", json::array({{{"type", "baseline"},
                                  {"value", {{"items", json::array({workspace("w1", "Main", {session_id})})}}}}})}}},
        {"session/follow",
         {{"items", json::array({{{"type", "snapshot"}, {"cursor", 3}, {"records", json::array()}, {"hasMore", false}}})}}}}},
      {"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", session_id}, {"running", false}}})}}}}}}},
      {"reactions", json::array()}};
}

// Sends `items` on the session stream when the prompt arrives.
inline void on_prompt_send(json& script, json items, int delay_ms = 0) {
  script["reactions"].push_back(
      {{"on", {{"rpc", "session/prompt"}}}, {"send", json::array({{{"stream", "session/follow"}, {"items", std::move(items)}, {"delayMs", delay_ms}}})}});
}

}  // namespace vektest
