// Reading the guest API's records: lenient about missing members, strict about types, and a
// record may come as an array of its member values in declaration order.
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "collab/guest_client.hpp"
#include "collab/json_fields.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

// The record as an object: an array form becomes the object of its members in order (a longer
// array, or any other kind of value, is an error).
bool as_object(FieldReader& parent, const json& v, std::string_view record, std::initializer_list<const char*> names,
               json& out) {
  if (v.is_object()) {
    out = v;
    return true;
  }
  if (v.is_array()) {
    if (v.size() > names.size())
      return parent.fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), record,
                                     names.size()));
    out = json::object();
    auto name = names.begin();
    for (const auto& item : v) out[*name++] = item;
    return true;
  }
  return parent.fail(fmt::format("invalid type: {}, expected struct {}", v.type_name(), record));
}

// Reads one record of `value` with `body(FieldReader&)`; the first fault goes to `parent`.
template <class F>
bool record(FieldReader& parent, const json& value, std::string_view name, std::initializer_list<const char*> names,
            F body) {
  json obj;
  if (!as_object(parent, value, name, names, obj)) return false;
  FieldReader r(obj, name);
  body(r);
  if (!r.ok()) return parent.fail(std::string(r.status().error()));
  return true;
}

template <class F>
bool nested(FieldReader& r, const char* key, std::string_view name, std::initializer_list<const char*> names, F body) {
  return r.member(key, [&](const json& v) { return record(r, v, name, names, body); });
}

bool optional_unsigned(FieldReader& r, const char* key, std::optional<std::uint64_t>& out) {
  return r.member(
      key,
      [&](const json& v) {
        if (v.is_null()) return true;
        if (!v.is_number_unsigned()) return r.kind(key, v, "an unsigned integer of 64 bits or null");
        out = v.get<std::uint64_t>();
        return true;
      },
      true);
}

bool text_list(FieldReader& r, const char* key, std::vector<std::string>& out) {
  return r.member(key, [&](const json& v) {
    if (!v.is_array()) return r.kind(key, v, "a sequence");
    for (const auto& item : v) {
      if (!item.is_string()) return r.kind(key, item, "a string");
      out.push_back(item.get<std::string>());
    }
    return true;
  });
}

void read_bootstrap(FieldReader& r, GuestBootstrap& b) {
  nested(r, "space", "GuestSpace", {"id", "title", "tier", "room", "branch", "capabilities"}, [&](FieldReader& s) {
    s.text("id", b.space.id);
    s.text("title", b.space.title);
    s.text("tier", b.space.tier);
    s.optional_text("room", b.space.room);
    nested(s, "branch", "GuestBranch", {"isolation", "branch", "mergeState"}, [&](FieldReader& g) {
      g.text("isolation", b.space.branch.isolation);
      g.optional_text("branch", b.space.branch.branch);
      g.optional_text("mergeState", b.space.branch.merge_state);
    });
    nested(s, "capabilities", "GuestCapabilities", {"files", "diff", "terminal"}, [&](FieldReader& c) {
      c.boolean("files", b.space.capabilities.files);
      c.boolean("diff", b.space.capabilities.diff);
      c.boolean("terminal", b.space.capabilities.terminal);
    });
  });
  nested(r, "policy", "GuestPolicy", {"allowStop", "images", "maxImages", "maxImageBytes"}, [&](FieldReader& p) {
    p.boolean("allowStop", b.policy.allow_stop);
    p.boolean("images", b.policy.images);
    p.unsigned_int("maxImages", b.policy.max_images);
    p.unsigned_int("maxImageBytes", b.policy.max_image_bytes);
  });
  nested(r, "me", "GuestMe", {"name", "tier", "role"}, [&](FieldReader& m) {
    m.text("name", b.me.name);
    m.text("tier", b.me.tier);
    m.text("role", b.me.role);
  });
}

// The record in `member` of the reply document.
template <class T, class F>
Result<T> wrapped(std::string_view text, const char* member, std::string_view name,
                  std::initializer_list<const char*> names, F body) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return err(std::string("expected value: the reply is not JSON"));
  static const json kNull;
  const json* value = &kNull;
  if (doc.is_object()) {
    if (auto it = doc.find(member); it != doc.end()) value = &*it;
  }
  T out;
  json holder = json::object();
  FieldReader top(holder, "reply");
  record(top, *value, name, names, [&](FieldReader& r) { body(r, out); });
  if (!top.ok()) return err(std::string(top.status().error()));
  return out;
}

}  // namespace

Result<GuestBootstrap> read_guest_bootstrap(std::string_view text) {
  auto doc = base::parse_json_strict(text);
  if (!doc) return err(doc.error());
  GuestBootstrap b;
  json holder = json::object();
  FieldReader top(holder, "reply");
  record(top, *doc, "GuestBootstrap", {"space", "policy", "me"}, [&](FieldReader& r) { read_bootstrap(r, b); });
  if (!top.ok()) return err(std::string(top.status().error()));
  return b;
}

Result<GuestFileListing> read_guest_listing(std::string_view text) {
  return wrapped<GuestFileListing>(
      text, "listing", "GuestFileListing", {"path", "entries", "truncated"}, [](FieldReader& r, GuestFileListing& l) {
        r.text("path", l.path);
        r.member("entries", [&](const json& v) {
          if (!v.is_array()) return r.kind("entries", v, "a sequence");
          for (const auto& item : v) {
            GuestFileEntry e;
            if (!record(r, item, "GuestFileEntry", {"name", "type", "size"}, [&](FieldReader& f) {
                  f.text("name", e.name);
                  f.text("type", e.type);
                  optional_unsigned(f, "size", e.size);
                }))
              return false;
            l.entries.push_back(std::move(e));
          }
          return true;
        });
        r.boolean("truncated", l.truncated);
      });
}

Result<GuestFilePreview> read_guest_preview(std::string_view text) {
  return wrapped<GuestFilePreview>(text, "file", "GuestFilePreview", {"path", "bytes", "binary", "text", "lines"},
                                   [](FieldReader& r, GuestFilePreview& f) {
                                     r.text("path", f.path);
                                     r.unsigned_int("bytes", f.bytes);
                                     r.boolean("binary", f.binary);
                                     r.text("text", f.text);
                                     r.unsigned_int("lines", f.lines);
                                   });
}

Result<GuestDiff> read_guest_diff(std::string_view text) {
  return wrapped<GuestDiff>(text, "diff", "GuestDiff", {"branch", "base", "stat", "files", "truncated"},
                            [](FieldReader& r, GuestDiff& d) {
                              r.text("branch", d.branch);
                              r.optional_text("base", d.base);
                              r.text("stat", d.stat);
                              text_list(r, "files", d.files);
                              r.boolean("truncated", d.truncated);
                            });
}

Result<GuestTerminal> read_guest_terminal(std::string_view text) {
  return wrapped<GuestTerminal>(text, "terminal", "GuestTerminal", {"title", "status", "cols", "rows", "lines"},
                                [](FieldReader& r, GuestTerminal& t) {
                                  r.text("title", t.title);
                                  r.text("status", t.status);
                                  r.unsigned_int("cols", t.cols);
                                  r.unsigned_int("rows", t.rows);
                                  text_list(r, "lines", t.lines);
                                });
}

GuestError read_room_error(std::uint16_t status, std::string_view body) {
  json doc = json::parse(body, nullptr, false);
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
