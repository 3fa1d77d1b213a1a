// A room access of the tests' own for the guest server: spaces, sessions and audit events in
// memory, rooms that are ready or not, and a room broadcast the test publishes into.
#pragma once

#include <map>
#include <mutex>

#include "collab/owner/room_access.hpp"
#include "collab/owner/store.hpp"

namespace collabtest {

using namespace veknative::collab;

class FakeSubscription : public RoomSubscription {
 public:
  std::vector<RoomEvent> take(std::size_t* missed) override {
    std::lock_guard g(m);
    if (missed) *missed = 0;
    return std::exchange(queued, {});
  }
  bool closed() const override {
    std::lock_guard g(m);
    return ended;
  }
  mutable std::mutex m;
  std::vector<RoomEvent> queued;
  bool ended = false;
  std::function<void()> waker;
};

class FakeRoomAccess : public RoomAccess {
 public:
  CollabConfig config = default_collab_config();
  std::map<std::string, Space> spaces;
  std::map<std::string, RoomSnapshot> rooms;  // the spaces whose room is ready
  std::vector<AuditEvent> audit;
  std::vector<std::string> cancels;
  std::vector<std::pair<std::string, std::vector<std::string>>> answers;
  std::vector<std::shared_ptr<FakeSubscription>> subscriptions;
  mutable std::mutex m;
  GuestSessionStore store;
  std::mutex store_mutex;

  CollabConfig collab_config_snapshot() const override {
    std::lock_guard g(m);
    return config;
  }
  std::optional<Space> space_for_slug(std::string_view id) const override {
    std::lock_guard g(m);
    auto it = spaces.find(std::string(id));
    if (it == spaces.end()) return std::nullopt;
    return it->second;
  }
  std::optional<LiveLink> find_live_link_by_token(std::string_view token, std::uint64_t now) const override {
    std::lock_guard g(m);
    if (token.empty()) return std::nullopt;
    for (const auto& [id, s] : spaces)
      for (std::size_t i = 0; i < s.links.size(); ++i)
        if (s.links[i].token == token && !s.links[i].revoked && now < s.links[i].expires_ms) return LiveLink{s, i};
    return std::nullopt;
  }
  void with_sessions(const std::function<void(GuestSessionStore&)>& body) override {
    std::lock_guard g(store_mutex);
    body(store);
  }
  std::vector<GuestSession> list_space_guests(std::string_view) const override { return {}; }
  bool kick_guest(std::string_view, std::string_view) override { return false; }
  bool room_ready(std::string_view id) const override {
    std::lock_guard g(m);
    return rooms.count(std::string(id)) != 0;
  }
  std::optional<RoomSnapshot> room_snapshot(std::string_view id) const override {
    std::lock_guard g(m);
    auto it = rooms.find(std::string(id));
    if (it == rooms.end()) return std::nullopt;
    return it->second;
  }
  std::shared_ptr<RoomSubscription> subscribe_room(std::string_view id, std::function<void()> waker) override {
    if (!room_ready(id)) return nullptr;
    auto s = std::make_shared<FakeSubscription>();
    s->waker = std::move(waker);
    std::lock_guard g(m);
    subscriptions.push_back(s);
    return s;
  }
  bool confirm_prompts = true;  // false: the Host never confirms
  std::vector<RoomPrompt> prompts;
  // Called with each prompt and each cancel after it is recorded (the room's answer, for a walk).
  std::function<void(const RoomPrompt&)> on_prompt;
  std::function<void()> on_cancel;
  std::vector<std::string> forgotten;
  bool submit_room_prompt(std::string_view id, RoomPrompt prompt, PromptAccepted accepted) override {
    if (!room_ready(id)) return false;
    bool confirm;
    {
      std::lock_guard g(m);
      prompts.push_back(std::move(prompt));
      confirm = confirm_prompts;
    }
    if (confirm) accepted(true);
    if (on_prompt) on_prompt(prompts_copy_back());
    return true;
  }
  void forget_room_waiter(std::string_view, std::string_view request_id) override {
    std::lock_guard g(m);
    forgotten.emplace_back(request_id);
  }
  void cancel_room_turn(std::string_view id) override {
    {
      std::lock_guard g(m);
      cancels.emplace_back(id);
    }
    if (on_cancel) on_cancel();
  }
  RoomPrompt prompts_copy_back() const {
    std::lock_guard g(m);
    return prompts.back();
  }
  std::optional<std::string> answer_room_question(std::string_view, std::string_view id, std::vector<std::string> a,
                                                  std::string_view) override {
    std::lock_guard g(m);
    if (id != "q1") return std::string("unknown question");
    answers.emplace_back(std::string(id), std::move(a));
    return std::nullopt;
  }
  void record_audit(AuditEvent event) override {
    std::lock_guard g(m);
    audit.push_back(std::move(event));
  }

  // A real store file when the test opens one; null otherwise.
  std::optional<CollabStore> db;
  std::mutex db_mutex;
  void with_collab_store(const std::function<void(CollabStore*)>& body) override {
    std::lock_guard g(db_mutex);
    body(db ? &*db : nullptr);
  }

  std::optional<RoomTerminal> terminal;
  std::vector<std::string> terminal_requests;  // "open room1", "close room1"
  void open_room_terminal(std::string_view id) override {
    std::lock_guard g(m);
    terminal_requests.push_back("open " + std::string(id));
  }
  void close_room_terminal(std::string_view id) override {
    std::lock_guard g(m);
    terminal_requests.push_back("close " + std::string(id));
  }
  std::optional<RoomTerminal> room_terminal_snapshot(std::string_view) const override {
    std::lock_guard g(m);
    return terminal;
  }

  // Publishes one event to every subscriber (the room thread's part).
  void publish(const RoomEvent& e, bool end = false) {
    std::vector<std::shared_ptr<FakeSubscription>> subs;
    {
      std::lock_guard g(m);
      subs = subscriptions;
    }
    for (auto& s : subs) {
      {
        std::lock_guard g(s->m);
        s->queued.push_back(e);
        s->ended = s->ended || end;
      }
      s->waker();
    }
  }
};

}  // namespace collabtest
