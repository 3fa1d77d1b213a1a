#include "collab/owner/records.hpp"

#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "collab/common/field_wording.hpp"

namespace veknative::collab {

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

ordered opt(const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); }

ordered plan_json(const BranchPlan& p) {
  ordered o;
  o["isolation"] = p.isolation;
  o["branch"] = opt(p.branch);
  o["baseRef"] = opt(p.base_ref);
  o["baseCommit"] = opt(p.base_commit);
  o["worktree"] = opt(p.worktree);
  o["mergeState"] = opt(p.merge_state);
  o["mergeCommit"] = opt(p.merge_commit);
  o["mergeTarget"] = opt(p.merge_target);
  o["mergeHead"] = opt(p.merge_head);
  o["mergeChangedFiles"] = p.merge_changed_files ? ordered(*p.merge_changed_files) : ordered(nullptr);
  o["mergeChecks"] = opt(p.merge_checks);
  return o;
}

Status read_plan(const json& v, BranchPlan& p) {
  FieldReader r(v, "BranchPlan", struct_wording);
  p.isolation = r.text_or("isolation", std::move(p.isolation));
  p.branch = r.opt_text("branch");
  p.base_ref = r.opt_text("baseRef");
  p.base_commit = r.opt_text("baseCommit");
  p.worktree = r.opt_text("worktree");
  p.merge_state = r.opt_text("mergeState");
  p.merge_commit = r.opt_text("mergeCommit");
  p.merge_target = r.opt_text("mergeTarget");
  p.merge_head = r.opt_text("mergeHead");
  p.merge_changed_files = r.opt_u32("mergeChangedFiles");
  p.merge_checks = r.opt_text("mergeChecks");
  return r.finish();
}

}  // namespace

std::string write_space_record(const SpaceRecord& s) {
  ordered o;
  o["id"] = s.id;
  o["workspaceId"] = s.workspace_id;
  o["workspacePath"] = s.workspace_path;
  o["title"] = s.title;
  o["tier"] = s.tier;
  o["roomSessionId"] = opt(s.room_session_id);
  o["state"] = s.state;
  o["actions"] = s.actions;
  o["allowStop"] = s.allow_stop;
  o["images"] = s.images;
  o["fullAccess"] = s.full_access;
  o["precheck"] = s.precheck;
  o["createdMs"] = s.created_ms;
  o["expiresMs"] = s.expires_ms;
  o["maxGuests"] = s.max_guests;
  o["git"] = s.git;
  o["node"] = s.node;
  o["tests"] = s.tests;
  o["branch"] = plan_json(s.branch);
  // Texts that are not UTF-8 are written with replacement characters rather than failing.
  return o.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

Result<SpaceRecord> read_space_record(std::string_view text) {
  const json doc = VEK_TRY(base::parse_json_strict(text));
  SpaceRecord s;
  FieldReader r(doc, "SpaceRecord", struct_wording);
  s.id = r.text("id");
  s.workspace_id = r.text("workspaceId");
  s.workspace_path = r.text("workspacePath");
  s.title = r.text("title");
  s.tier = r.text("tier");
  s.room_session_id = r.opt_text("roomSessionId");
  s.state = r.text("state");
  s.actions = r.text_list("actions");
  s.allow_stop = r.boolean("allowStop");
  s.images = r.boolean("images");
  s.full_access = r.boolean("fullAccess");
  s.precheck = r.text("precheck");
  s.created_ms = r.u64("createdMs");
  s.expires_ms = r.u64("expiresMs");
  s.max_guests = r.u64("maxGuests");
  s.git = r.boolean("git");
  s.node = r.boolean("node");
  s.tests = r.boolean("tests");
  if (const json* branch = r.find("branch"))
    if (auto st = read_plan(*branch, s.branch); !st) r.fail(st.error());
  VEK_TRY(r.finish());
  return s;
}

Result<DeliveryEntry> read_delivery_entry(std::string_view line) {
  json obj = VEK_TRY(base::parse_json_strict(line));
  static const char* const kKeys[] = {"at", "event", "endpoint", "attempt", "outcome", "detail", "payload"};
  if (obj.is_array()) {
    if (obj.size() < 6 || obj.size() > 7) return err("invalid length, expected six or seven values");
    json o = json::object();
    for (std::size_t i = 0; i < obj.size(); ++i) o[kKeys[i]] = obj[i];
    obj = std::move(o);
  }
  DeliveryEntry e;
  FieldReader r(obj, "DeliveryEntry", struct_wording);
  e.at = r.u64("at");
  e.event = r.text("event");
  e.endpoint = r.text("endpoint");
  e.attempt = r.u32("attempt");
  e.outcome = r.text("outcome");
  e.detail = r.text("detail");
  if (const json* payload = r.find("payload"); payload && !payload->is_null())
    e.payload = payload->dump(-1, ' ', false, json::error_handler_t::replace);
  VEK_TRY(r.finish());
  return e;
}

}  // namespace veknative::collab
