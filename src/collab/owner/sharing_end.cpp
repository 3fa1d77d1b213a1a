// Ending a space's isolated work (merge after the optional check, or discard), stopping a space,
// guests' roles, the read-only switch, kicks, and the room hooks of the Host event drain.
#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "collab/owner/service_impl.hpp"
#include "collab/owner/worktree.hpp"
#include "vek/wire/collab_tag.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

std::string uuid_v4(const RandomBytes& random) {
  unsigned char b[16];
  random(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string h;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) h += '-';
    h += fmt::format("{:02x}", b[i]);
  }
  return h;
}

}  // namespace

Result<std::string, CollabError> CollabService::merge_collab_branch(std::string_view space_id) {
  auto& s = *impl_;
  auto space = space_for_slug(space_id);
  if (!space) return err(collab_error(CollabFailure::NotShared));
  const BranchPlan plan = space->branch;
  if (!plan.branch) return err(collab_error(CollabFailure::NoBranch));
  if (!plan.worktree) return err(collab_error(CollabFailure::NoWorktree));
  const auto dir = project_directory(space_id);
  if (!dir) return err(collab_error(CollabFailure::NoProjectDir));
  auto status = run_worktree_git(*plan.worktree, {"status", "--porcelain"});
  if (!status) return err(in_step(CollabStep::InspectWorktree, status.error()));
  if (!status->empty()) return err(collab_error(CollabFailure::WorktreeDirty));
  auto target = run_worktree_git(*dir, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!target) return err(in_step(CollabStep::ReadTarget, target.error()));
  auto head = run_worktree_git(*plan.worktree, {"rev-parse", "HEAD"});
  if (!head) return err(in_step(CollabStep::ReadHead, head.error()));
  std::optional<std::uint32_t> changed;
  if (plan.base_commit)
    if (auto files = changed_files_between(*dir, *plan.base_commit, *head))
      changed = static_cast<std::uint32_t>(files->size());
  const auto update = [&](auto&& change) {
    std::lock_guard lock(s.core_mutex);
    if (auto it = s.spaces.find(std::string(space_id)); it != s.spaces.end()) change(it->second);
  };
  update([&](Space& sp) {
    sp.branch.merge_target = *target;
    sp.branch.merge_head = *head;
    sp.branch.merge_changed_files = changed;
  });
  const CollabConfig cfg = collab_config_snapshot();
  std::string checks = "not_run";
  json data = {{"spaceId", std::string(space_id)}, {"source", *plan.branch}, {"target", *target}};
  const auto record = [&](const std::string& state, std::optional<std::string> commit) {
    MergeRequestRow row;
    row.id = "mr-" + uuid_v4(s.seams.random);
    row.space_id = std::string(space_id);
    row.source_branch = *plan.branch;
    row.target_branch = *target;
    row.base_commit = plan.base_commit.value_or("");
    row.head_commit = *head;
    row.changed_files = changed.value_or(0);
    row.state = state;
    row.merge_commit = std::move(commit);
    row.checks = checks;
    row.created_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(s.seams.now_ms(), INT64_MAX));
    row.decided_ms = row.created_ms;
    std::lock_guard lock(s.store_mutex);
    CollabStore* store = s.store.made();
    if (!store) return;
    if (auto st = collab_store_upsert_merge(*store, row); !st)
      base::logger("VEKNative::collab::ui")
          ->warn("collab: cannot persist merge request error={}", base::log_escape(st.error()));
  };
  if (cfg.merge.check_command) {
    const CheckResult check =
        s.seams.merge_check_limit
            ? run_check_command(*plan.worktree, *cfg.merge.check_command, *s.seams.merge_check_limit)
            : run_check_command(*plan.worktree, *cfg.merge.check_command, cfg.merge.check_timeout_secs);
    checks = check.output.empty() ? check.outcome : check.outcome + ": " + check.output;
    update([&](Space& sp) { sp.branch.merge_checks = check.outcome; });
    if (check.outcome != "passed") {
      update([&](Space& sp) { sp.branch.merge_state = "checks_failed"; });
      record("checks_failed", std::nullopt);
      json d = data;
      d["status"] = check.outcome;
      notify_collab_event("checks_failed", d);
      persist_collab_state();
      return err(collab_error(check.outcome == "timed_out" ? CollabFailure::CheckTimedOut : CollabFailure::CheckFailed,
                              check.outcome, check.output));
    }
  }
  data["changedFiles"] = changed ? json(*changed) : json(nullptr);
  auto merged = merge_room_branch(*dir, *plan.branch);
  if (!merged) {
    if (merged.error().code != CollabFailure::Conflict) return err(merged.error());
    {
      std::lock_guard lock(s.core_mutex);
      if (auto it = s.spaces.find(std::string(space_id)); it != s.spaces.end())
        it->second.branch.merge_state = "conflict";
      s.append_audit_locked(
          audit_event_new(AuditKind::MergeConflict).with_space(space_id).with_detail("merge conflict"));
    }
    record("conflict", std::nullopt);
    notify_collab_event("merge_conflict", data);
    persist_collab_state();
    return err(merged.error());
  }
  {
    std::lock_guard lock(s.core_mutex);
    if (auto it = s.spaces.find(std::string(space_id)); it != s.spaces.end()) {
      it->second.branch.merge_state = "merged";
      it->second.branch.merge_commit = merged->merge_commit;
    }
    s.append_audit_locked(audit_event_new(AuditKind::MergeCompleted)
                              .with_space(space_id)
                              .with_detail(*plan.branch + " -> " + merged->merge_commit));
  }
  record("merged", merged->merge_commit);
  data["commit"] = merged->merge_commit;
  notify_collab_event("merge_completed", data);
  persist_collab_state();
  return merged->merge_commit;
}

Result<void, CollabError> CollabService::discard_collab_branch(std::string_view space_id, bool delete_branch) {
  auto& s = *impl_;
  auto space = space_for_slug(space_id);
  if (!space) return err(collab_error(CollabFailure::NotShared));
  if (!space->branch.branch || !space->branch.worktree) return err(collab_error(CollabFailure::NoBranch));
  const auto dir = project_directory(space_id);
  if (!dir) return err(collab_error(CollabFailure::NoProjectDir));
  VEK_TRY(remove_room_worktree(*dir, *space->branch.worktree, *space->branch.branch, delete_branch));
  {
    std::lock_guard lock(s.core_mutex);
    if (auto it = s.spaces.find(std::string(space_id)); it != s.spaces.end()) it->second.branch.worktree.reset();
  }
  persist_collab_state();
  return {};
}

Result<void, CollabError> CollabService::stop_sharing(std::string_view workspace_id) {
  auto space = space_for_workspace(workspace_id);
  if (!space) return {};
  if (space->branch.worktree) {
    const auto& state = space->branch.merge_state;
    if (state == "conflict") return err(collab_error(CollabFailure::StopConflict));
    if (state != "merged") return err(collab_error(CollabFailure::StopUnmerged));
    if (auto d = discard_collab_branch(space->id, true); !d) return d;
  }
  (void)remove_space_and_room(space->id);
  return {};
}

Result<void, CollabError> CollabService::set_guest_role(std::string_view space_id, std::string_view guest_id,
                                                        bool editor) {
  auto& s = *impl_;
  auto space = space_for_slug(space_id);
  if (!space) return err(collab_error(CollabFailure::NotShared));
  if (editor && !space->write) return err(collab_error(CollabFailure::ReadOnlyNoEditor));
  std::optional<bool> was;
  std::string name;
  with_sessions([&](GuestSessionStore& store) {
    // The guest id is the session-id hash; only a session of this space is changed.
    for (const auto& [key, g] : store.sessions()) {
      if (g.sid_hash != guest_id || g.space_id != space_id) continue;
      GuestSession* live = store.session(key);
      was = live->editor;
      name = live->name;
      live->editor = editor;
      live->write = editor && space->write;
      break;
    }
  });
  if (!was) return err(collab_error(CollabFailure::GuestGone));
  if (*was != editor) {
    std::lock_guard lock(s.core_mutex);
    s.append_audit_locked(
        audit_event_new(AuditKind::RoleChange)
            .with_space(space_id)
            .with_guest(name)
            .with_detail(std::string(*was ? "editor" : "viewer") + " -> " + (editor ? "editor" : "viewer")));
  }
  return {};
}

bool CollabService::kick_guest(std::string_view space_id, std::string_view guest_id) {
  auto& s = *impl_;
  std::optional<GuestSession> gone;
  with_sessions([&](GuestSessionStore& store) {
    for (const auto& [key, g] : store.sessions()) {
      if (g.sid_hash != guest_id || g.space_id != space_id) continue;
      gone = g;
      store.remove_session(key);
      break;
    }
  });
  if (!gone) return false;
  std::lock_guard lock(s.core_mutex);
  s.append_audit_locked(
      audit_event_new(AuditKind::GuestKick).with_space(space_id).with_guest(gone->name).with_client(gone->client));
  return true;
}

void CollabService::set_space_read_only(std::string_view workspace_id) {
  auto& s = *impl_;
  auto space = space_for_workspace(workspace_id);
  if (!space) return;
  {
    std::lock_guard lock(s.core_mutex);
    if (auto it = s.spaces.find(space->id); it != s.spaces.end() && it->second.write) {
      it->second.write = false;
      it->second.actions = [&] {
        std::set<std::string> kept;
        for (const auto& a : it->second.actions)
          if (a != "git-status" && a != "commit-push" && a != "backup" && a != "change-text") kept.insert(a);
        return kept;
      }();
      s.append_audit_locked(audit_event_new(AuditKind::TierChange).with_space(space->id).with_detail("read"));
    }
  }
  std::shared_ptr<RoomPeer> room;
  {
    std::lock_guard lock(s.rooms_mutex);
    if (auto it = s.rooms.find(space->id); it != s.rooms.end()) room = it->second;
  }
  if (room) room->set_tier(false);
  persist_collab_state();
}

// ---- rooms as the Host event drain and the tick see them ----

namespace {

std::shared_ptr<RoomPeer> room_of(CollabService::Impl& s, std::string_view space_id) {
  std::lock_guard lock(s.rooms_mutex);
  auto it = s.rooms.find(std::string(space_id));
  return it == s.rooms.end() ? nullptr : it->second;
}

std::shared_ptr<RoomPeer> room_by_session(const CollabService::Impl& s, std::string_view session_id) {
  std::lock_guard lock(s.rooms_mutex);
  for (const auto& [id, r] : s.rooms)
    if (r->room_session_id() == session_id) return r;
  return nullptr;
}

}  // namespace

bool CollabService::has_room(std::string_view session_id) const {
  return room_by_session(*impl_, session_id) != nullptr;
}

bool CollabService::collab_has_rooms() const {
  {
    std::lock_guard lock(impl_->tables_mutex);
    if (!impl_->workers.empty()) return true;
  }
  std::lock_guard lock(impl_->rooms_mutex);
  return !impl_->rooms.empty();
}

bool CollabService::collab_workers_finished() const {
  std::lock_guard lock(impl_->tables_mutex);
  return std::any_of(impl_->workers.begin(), impl_->workers.end(),
                     [](const auto& w) { return w.second.has_value() || w.second.is_closed(); });
}

bool CollabService::forward_to_room(std::string_view session_id, const std::string& event_id,
                                    const std::string& client_id, const json& request) {
  auto room = room_by_session(*impl_, session_id);
  return room && room->offer_question(event_id, client_id, request);
}

std::vector<RoomReply> CollabService::take_room_replies() {
  std::vector<std::shared_ptr<RoomPeer>> rooms;
  {
    std::lock_guard lock(impl_->rooms_mutex);
    for (const auto& [id, r] : impl_->rooms) rooms.push_back(r);
  }
  std::vector<RoomReply> out;
  for (const auto& r : rooms)
    for (auto& reply : r->take_replies()) out.push_back(std::move(reply));
  return out;
}

void CollabService::set_rooms_waker(std::function<void()> waker) { impl_->rooms_waker.set(std::move(waker)); }

void CollabService::record_prompt_source(std::string_view session_id, const protocol::SessionWireEvent& event) {
  if (event.kind != "user/message") return;
  const vek::wire::FlatValue* source = event.data->find("source");
  const auto rpc = source ? source->string_member("rpcId") : std::nullopt;
  if (!rpc) return;
  auto tag = vek::wire::parse_collab_tag(*rpc);
  if (!tag) return;
  std::lock_guard lock(impl_->tables_mutex);
  impl_->prompt_sources[{std::string(session_id), vek::wire::saturating_u64(event.seq)}] =
      vek::wire::unescape_collab_tag_part(*tag);
}

std::optional<std::string> CollabService::prompt_source_for(std::string_view session_id, std::uint64_t seq) const {
  std::lock_guard lock(impl_->tables_mutex);
  auto it = impl_->prompt_sources.find({std::string(session_id), seq});
  if (it == impl_->prompt_sources.end()) return std::nullopt;
  return it->second;
}

bool CollabService::room_ready(std::string_view space_id) const { return room_of(*impl_, space_id) != nullptr; }

std::optional<RoomSnapshot> CollabService::room_snapshot(std::string_view space_id) const {
  auto room = room_of(*impl_, space_id);
  if (!room) return std::nullopt;
  return room->snapshot();
}

std::shared_ptr<RoomSubscription> CollabService::subscribe_room(std::string_view space_id,
                                                                std::function<void()> waker) {
  auto room = room_of(*impl_, space_id);
  return room ? room->subscribe(std::move(waker)) : nullptr;
}

bool CollabService::submit_room_prompt(std::string_view space_id, RoomPrompt prompt, PromptAccepted accepted) {
  auto room = room_of(*impl_, space_id);
  if (!room) return false;
  room->submit_prompt(std::move(prompt), std::move(accepted));
  return true;
}

void CollabService::forget_room_waiter(std::string_view space_id, std::string_view request_id) {
  if (auto room = room_of(*impl_, space_id)) room->forget_waiter(std::string(request_id));
}

void CollabService::cancel_room_turn(std::string_view space_id) {
  if (auto room = room_of(*impl_, space_id)) room->cancel_turn();
}

void CollabService::open_room_terminal(std::string_view space_id) {
  if (auto room = room_of(*impl_, space_id)) room->open_terminal();
}

void CollabService::close_room_terminal(std::string_view space_id) {
  if (auto room = room_of(*impl_, space_id)) room->close_terminal();
}

std::optional<RoomTerminal> CollabService::room_terminal_snapshot(std::string_view space_id) const {
  auto room = room_of(*impl_, space_id);
  if (!room) return std::nullopt;
  return room->terminal();
}

std::optional<std::string> CollabService::answer_room_question(std::string_view space_id, std::string_view question_id,
                                                               std::vector<std::string> answers,
                                                               std::string_view guest_name) {
  auto room = room_of(*impl_, space_id);
  if (!room) return std::string("the collaboration room is still starting");
  auto failed = room->answer_question(question_id, std::move(answers));
  if (!failed) {
    std::lock_guard lock(impl_->core_mutex);
    impl_->append_audit_locked(
        audit_event_new(AuditKind::QuestionAnswered).with_space(space_id).with_guest(guest_name));
  }
  return failed;
}

}  // namespace veknative::collab
