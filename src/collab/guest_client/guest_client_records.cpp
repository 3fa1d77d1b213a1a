// Reading the guest API's records: lenient about missing members, strict about types, and a
// record may come as an array of its member values in declaration order.
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "collab/guest_client/guest_client.hpp"
#include "collab/common/field_wording.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

// Reads one record of `value` with `body(FieldReader&, T&)`. An array form is the record's
// members in order (a longer array is an error).
template <class T, class F>
Result<T> read_struct(const json& value, std::string_view name, std::initializer_list<const char*> names, F&& body) {
  json named;
  const json* obj = &value;
  if (value.is_array()) {
    if (value.size() > names.size())
      return err(
          fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, names.size()));
    named = json::object();
    auto key = names.begin();
    for (const auto& item : value) named[*key++] = item;
    obj = &named;
  }
  T out;
  FieldReader r(*obj, name, struct_wording);
  body(r, out);
  VEK_TRY(r.finish());
  return out;
}

// The nested record under `key`, when it is there; its fault is the parent's, unchanged.
template <class T, class F>
void nested(FieldReader& r, const char* key, T& out, std::string_view name, std::initializer_list<const char*> names,
            F&& body) {
  const json* v = r.find(key);
  if (!v) return;
  if (auto rec = read_struct<T>(*v, name, names, body))
    out = std::move(*rec);
  else
    r.fail(std::move(rec).error());
}

void read_bootstrap(FieldReader& r, GuestBootstrap& b) {
  nested(r, "space", b.space, "GuestSpace", {"id", "title", "tier", "room", "branch", "capabilities"},
         [](FieldReader& s, GuestSpace& space) {
           space.id = s.text_or("id", "");
           space.title = s.text_or("title", "");
           space.tier = s.text_or("tier", "");
           space.room = s.opt_text("room");
           nested(s, "branch", space.branch, "GuestBranch", {"isolation", "branch", "mergeState"},
                  [](FieldReader& g, GuestBranch& branch) {
                    branch.isolation = g.text_or("isolation", "");
                    branch.branch = g.opt_text("branch");
                    branch.merge_state = g.opt_text("mergeState");
                  });
           nested(s, "capabilities", space.capabilities, "GuestCapabilities", {"files", "diff", "terminal"},
                  [](FieldReader& c, GuestCapabilities& caps) {
                    caps.files = c.boolean_or("files", false);
                    caps.diff = c.boolean_or("diff", false);
                    caps.terminal = c.boolean_or("terminal", false);
                  });
         });
  nested(r, "policy", b.policy, "GuestPolicy", {"allowStop", "images", "maxImages", "maxImageBytes"},
         [](FieldReader& p, GuestPolicy& policy) {
           policy.allow_stop = p.boolean_or("allowStop", false);
           policy.images = p.boolean_or("images", false);
           policy.max_images = p.u64_or("maxImages", 0);
           policy.max_image_bytes = p.u64_or("maxImageBytes", 0);
         });
  nested(r, "me", b.me, "GuestMe", {"name", "tier", "role"}, [](FieldReader& m, GuestMe& me) {
    me.name = m.text_or("name", "");
    me.tier = m.text_or("tier", "");
    me.role = m.text_or("role", "");
  });
}

// A list of texts that may be missing.
std::vector<std::string> opt_text_list(FieldReader& r, const char* key) {
  return r.find(key) ? r.text_list(key) : std::vector<std::string>();
}

// The record in `member` of the reply document.
template <class T, class F>
Result<T> wrapped(std::string_view text, const char* member, std::string_view name,
                  std::initializer_list<const char*> names, F&& body) {
  bool past_budget = false;
  json doc = vek::wire::parse_peer_json(text, &past_budget);
  if (past_budget) return err(std::string("the reply holds more values than a room server sends"));
  if (doc.is_discarded()) return err(std::string("expected value: the reply is not JSON"));
  static const json kNull;
  const json* value = &kNull;
  if (doc.is_object()) {
    if (auto it = doc.find(member); it != doc.end()) value = &*it;
  }
  return read_struct<T>(*value, name, names, body);
}

}  // namespace

Result<GuestBootstrap> read_guest_bootstrap(std::string_view text) {
  const json doc = VEK_TRY(base::parse_json_strict(text));
  return read_struct<GuestBootstrap>(doc, "GuestBootstrap", {"space", "policy", "me"}, read_bootstrap);
}

Result<GuestFileListing> read_guest_listing(std::string_view text) {
  return wrapped<GuestFileListing>(
      text, "listing", "GuestFileListing", {"path", "entries", "truncated"}, [](FieldReader& r, GuestFileListing& l) {
        l.path = r.text_or("path", "");
        if (r.find("entries"))
          l.entries = r.list<GuestFileEntry>("entries", [](const json& item) {
            return read_struct<GuestFileEntry>(item, "GuestFileEntry", {"name", "type", "size"},
                                               [](FieldReader& f, GuestFileEntry& e) {
                                                 e.name = f.text_or("name", "");
                                                 e.type = f.text_or("type", "");
                                                 e.size = f.opt_u64("size");
                                               });
          });
        l.truncated = r.boolean_or("truncated", false);
      });
}

Result<GuestFilePreview> read_guest_preview(std::string_view text) {
  return wrapped<GuestFilePreview>(text, "file", "GuestFilePreview", {"path", "bytes", "binary", "text", "lines"},
                                   [](FieldReader& r, GuestFilePreview& f) {
                                     f.path = r.text_or("path", "");
                                     f.bytes = r.u64_or("bytes", 0);
                                     f.binary = r.boolean_or("binary", false);
                                     f.text = r.text_or("text", "");
                                     f.lines = r.u64_or("lines", 0);
                                   });
}

Result<GuestDiff> read_guest_diff(std::string_view text) {
  return wrapped<GuestDiff>(text, "diff", "GuestDiff", {"branch", "base", "stat", "files", "truncated"},
                            [](FieldReader& r, GuestDiff& d) {
                              d.branch = r.text_or("branch", "");
                              d.base = r.opt_text("base");
                              d.stat = r.text_or("stat", "");
                              d.files = opt_text_list(r, "files");
                              d.truncated = r.boolean_or("truncated", false);
                            });
}

Result<std::optional<GuestTerminal>> read_guest_terminal(std::string_view text) {
  const json doc = vek::wire::parse_peer_json(text);
  if (doc.is_object()) {
    const auto it = doc.find("terminal");
    if (it == doc.end() || it->is_null()) return std::optional<GuestTerminal>{};
  }
  GuestTerminal open =
      VEK_TRY(wrapped<GuestTerminal>(text, "terminal", "GuestTerminal", {"title", "status", "cols", "rows", "lines"},
                                     [](FieldReader& r, GuestTerminal& t) {
                                       t.title = r.text_or("title", "");
                                       t.status = r.text_or("status", "");
                                       t.cols = r.u64_or("cols", 0);
                                       t.rows = r.u64_or("rows", 0);
                                       t.lines = opt_text_list(r, "lines");
                                     }));
  return std::optional<GuestTerminal>(std::move(open));
}

GuestError read_room_error(std::uint16_t status, std::string_view body) {
  json doc = vek::wire::parse_peer_json(body);
  const json* from = nullptr;
  if (doc.is_object()) {
    auto e = doc.find("error");
    if (e != doc.end() && e->is_object())
      from = &*e;
    else if (e == doc.end())
      from = &doc;  // our own server's form: "code" and "message" at the top
  }
  GuestError out;
  out.kind = GuestError::Kind::Room;
  out.status = status;
  out.code = "join_failed";
  out.message = "the room rejected this join";
  if (from) {
    if (auto c = from->find("code"); c != from->end() && c->is_string()) out.code = c->get<std::string>();
    if (auto m = from->find("message"); m != from->end() && m->is_string()) {
      out.message = m->get<std::string>();
      out.room_worded = true;
    }
  }
  return out;
}

std::string GuestError::text() const {
  if (kind == Kind::NotInvite) return "not a collaboration invite";
  return message;
}

}  // namespace veknative::collab
