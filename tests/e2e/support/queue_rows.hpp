// The walks' view of the prompt queue: what the Host shows of a session's queue, and the rows the
// window's own store keeps for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "queue_store/queue_store.hpp"

namespace veknative::e2e {

// The "session/control" stream of a walk's script: the session's queue, `next` (the prompts of
// its next turn), as the Host's baseline shows it.
inline nlohmann::json queue_control_stream(const std::string& session, const nlohmann::json& next) {
  using json = nlohmann::json;
  return {{"items", json::array({{{"type", "baseline"},
                                  {"value", {{"projections", {{session, {{"values", {{"inbox", {{"next-turn", next}}}}}}}}}}}}})}};
}

// A row an earlier run kept: the prompt `text`, queued under `request` after the record `after`.
inline veknative::queue_store::QueuedPrompt kept_row(std::string id, std::string text, std::string request, std::uint64_t after) {
  veknative::queue_store::QueuedPrompt r;
  r.item_id = std::move(id);
  r.text = std::move(text);
  r.request_id = std::move(request);
  r.after_seq = after;
  return r;
}

// The queue rows the store holds for the session, read on a connection of its own.
inline std::size_t stored_queue_rows(const std::filesystem::path& database, const std::string& session) {
  std::error_code ec;
  if (!std::filesystem::exists(database, ec)) return 0;
  auto store = veknative::queue_store::QueueStore::open_at(database);
  if (!store) return 0;
  auto rows = veknative::queue_store::queue_store_load_session(*store, session);
  return rows ? rows->size() : 0;
}

}  // namespace veknative::e2e
