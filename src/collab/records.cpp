#include "collab/records.hpp"

#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "collab/json_fields.hpp"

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
  FieldReader r(v, "BranchPlan");
  if (auto st = r.object(); !st) return st;
  r.text("isolation", p.isolation) && r.optional_text("branch", p.branch) && r.optional_text("baseRef", p.base_ref) &&
      r.optional_text("baseCommit", p.base_commit) && r.optional_text("worktree", p.worktree) &&
      r.optional_text("mergeState", p.merge_state) && r.optional_text("mergeCommit", p.merge_commit) &&
      r.optional_text("mergeTarget", p.merge_target) && r.optional_text("mergeHead", p.merge_head) &&
      r.member("mergeChangedFiles", [&](const json& x) {
        if (x.is_null()) {
          p.merge_changed_files.reset();
          return true;
        }
        if (!x.is_number_unsigned() || x.get<std::uint64_t>() > 0xffffffffULL)
          return r.kind("mergeChangedFiles", x, "an unsigned integer of 32 bits or null");
        p.merge_changed_files = static_cast<std::uint32_t>(x.get<std::uint64_t>());
        return true;
      }) && r.optional_text("mergeChecks", p.merge_checks);
  return r.status();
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
  auto doc = base::parse_json_strict(text);
  if (!doc) return err(doc.error());
  SpaceRecord s;
  FieldReader r(*doc, "SpaceRecord", /*required=*/true);
  if (auto st = r.object(); !st) return err(st.error());
  r.text("id", s.id) && r.text("workspaceId", s.workspace_id) && r.text("workspacePath", s.workspace_path) &&
      r.text("title", s.title) && r.text("tier", s.tier) && r.optional_text("roomSessionId", s.room_session_id) &&
      r.text("state", s.state) && r.member("actions", [&](const json& v) {
        if (!v.is_array()) return r.kind("actions", v, "a sequence");
        for (const auto& a : v) {
          if (!a.is_string()) return r.kind("actions", a, "a string");
          s.actions.push_back(a.get<std::string>());
        }
        return true;
      }) && r.boolean("allowStop", s.allow_stop) && r.boolean("images", s.images) &&
      r.boolean("fullAccess", s.full_access) && r.text("precheck", s.precheck) &&
      r.unsigned_int("createdMs", s.created_ms) && r.unsigned_int("expiresMs", s.expires_ms) &&
      r.unsigned_int("maxGuests", s.max_guests) && r.boolean("git", s.git) && r.boolean("node", s.node) &&
      r.boolean("tests", s.tests) && r.member("branch", [&](const json& v) {
        if (auto st = read_plan(v, s.branch); !st) return r.fail(st.error());
        return true;
      }, /*optional_key=*/true);
  if (!r.ok()) return err(r.status().error());
  return s;
}

Result<DeliveryEntry> read_delivery_entry(std::string_view line) {
  auto doc = base::parse_json_strict(line);
  if (!doc) return err(doc.error());
  json obj = *doc;
  static const char* const kKeys[] = {"at", "event", "endpoint", "attempt", "outcome", "detail", "payload"};
  if (obj.is_array()) {
    if (obj.size() < 6 || obj.size() > 7) return err("invalid length, expected six or seven values");
    json o = json::object();
    for (std::size_t i = 0; i < obj.size(); ++i) o[kKeys[i]] = obj[i];
    obj = std::move(o);
  }
  DeliveryEntry e;
  FieldReader r(obj, "DeliveryEntry", /*required=*/true);
  if (auto st = r.object(); !st) return err(st.error());
  r.unsigned_int("at", e.at) && r.text("event", e.event) && r.text("endpoint", e.endpoint) &&
      r.unsigned_int("attempt", e.attempt) && r.text("outcome", e.outcome) && r.text("detail", e.detail) &&
      r.member("payload", [&](const json& v) {
        if (!v.is_null()) e.payload = v.dump(-1, ' ', false, json::error_handler_t::replace);
        return true;
      }, /*optional_key=*/true);
  if (!r.ok()) return err(r.status().error());
  return e;
}

}  // namespace veknative::collab
