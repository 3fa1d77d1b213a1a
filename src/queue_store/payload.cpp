#include "queue_store/payload.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/field_reader.hpp"
#include "base/strict_json.hpp"

namespace veknative::queue_store {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

ordered opt_text(const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); }

// The payload's own texts: "payload lacks text", "payload member name is not a string", ...
std::string payload_wording(const base::FieldFault& f) {
  using T = base::FieldFault::Type;
  switch (f.type) {
    case T::NotObject: return fmt::format("{} is not an object", f.record);
    case T::Missing: return fmt::format("payload lacks {}", f.key);
    case T::Inside: return std::string(f.inner);
    default: break;
  }
  return fmt::format("payload member {} is not {}", f.key,
                     f.expected == base::FieldKind::Array ? "an array" : "a string");
}

// The elements of the list under `key`, when it is there (null is not a list).
template <class T, class F>
std::vector<T> read_list(base::FieldReader& r, const char* key, const char* record, F&& fill) {
  if (!r.find(key)) return {};
  return r.list<T>(key, [&](const json& el) -> Result<T> {
    base::FieldReader e(el, record, payload_wording);
    T item;
    fill(e, item);
    VEK_TRY(e.finish());
    return item;
  });
}

}  // namespace

Result<std::string> write_payload_json(const QueuedPayload& p) {
  ordered images = ordered::array();
  for (const auto& img : p.images) {
    ordered o = ordered::object();
    o["media_type"] = img.media_type;
    o["data_base64"] = img.data_base64;
    o["name"] = opt_text(img.name);
    o["caption"] = opt_text(img.caption);
    images.push_back(std::move(o));
  }
  ordered files = ordered::array();
  for (const auto& f : p.files) {
    ordered o = ordered::object();
    o["name"] = f.name;
    o["bytes_base64"] = f.bytes_base64;
    o["caption"] = opt_text(f.caption);
    files.push_back(std::move(o));
  }
  ordered doc = ordered::object();
  doc["text"] = p.text;
  doc["images"] = std::move(images);
  doc["files"] = std::move(files);
  try {
    return doc.dump();
  } catch (const json::exception& e) {
    return err(std::string("encode payload: ") + e.what());
  }
}

Result<QueuedPayload> read_payload_json(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return err("payload: " + parsed.error());
  const json doc = std::move(*parsed);
  base::FieldReader r(doc, "payload", payload_wording);
  QueuedPayload out;
  out.text = r.text("text");
  out.images = read_list<QueuedImage>(r, "images", "payload image", [](base::FieldReader& e, QueuedImage& img) {
    img.media_type = e.text("media_type");
    img.data_base64 = e.text("data_base64");
    img.name = e.opt_text("name");
    img.caption = e.opt_text("caption");
  });
  out.files = read_list<QueuedFile>(r, "files", "payload file", [](base::FieldReader& e, QueuedFile& f) {
    f.name = e.text("name");
    f.bytes_base64 = e.text("bytes_base64");
    f.caption = e.opt_text("caption");
  });
  VEK_TRY(r.finish());
  return out;
}

std::string write_file_names(const std::vector<std::string>& names) {
  return json(names).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> read_file_names(std::string_view text) {
  json v = json::parse(text, nullptr, false);
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& el : v) {
    if (!el.is_string()) return {};
    out.push_back(el.get<std::string>());
  }
  return out;
}

}  // namespace veknative::queue_store
