#include "queue_store/payload.hpp"

#include <set>

#include <nlohmann/json.hpp>

namespace veknative::queue_store {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

ordered opt_text(const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); }

// Parses JSON, rejecting an object that names a member twice (nlohmann would keep the last).
Result<json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  std::string duplicate_key;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = true;
          duplicate_key = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  json value = json::parse(text, cb, /*allow_exceptions=*/false);
  if (value.is_discarded()) return err("payload is not JSON");
  if (duplicate) return err("payload names member " + duplicate_key + " twice");
  return value;
}

Result<std::string> required_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return err(std::string("payload lacks ") + key);
  if (!it->is_string()) return err(std::string("payload member ") + key + " is not a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(std::string("payload member ") + key + " is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// The array member `key`, or nullptr when it is missing.
Result<const json*> optional_array(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return static_cast<const json*>(nullptr);
  if (!it->is_array()) return err(std::string("payload member ") + key + " is not an array");
  return &*it;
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
  auto parsed = parse_strict(text);
  if (!parsed) return err(parsed.error());
  const json& doc = *parsed;
  if (!doc.is_object()) return err("payload is not an object");
  QueuedPayload out;
  auto t = required_string(doc, "text");
  if (!t) return err(t.error());
  out.text = std::move(*t);

  auto images = optional_array(doc, "images");
  if (!images) return err(images.error());
  if (*images) {
    for (const auto& el : **images) {
      if (!el.is_object()) return err("payload image is not an object");
      QueuedImage img;
      auto mt = required_string(el, "media_type");
      if (!mt) return err(mt.error());
      auto data = required_string(el, "data_base64");
      if (!data) return err(data.error());
      auto name = optional_string(el, "name");
      if (!name) return err(name.error());
      auto caption = optional_string(el, "caption");
      if (!caption) return err(caption.error());
      img.media_type = std::move(*mt);
      img.data_base64 = std::move(*data);
      img.name = std::move(*name);
      img.caption = std::move(*caption);
      out.images.push_back(std::move(img));
    }
  }

  auto files = optional_array(doc, "files");
  if (!files) return err(files.error());
  if (*files) {
    for (const auto& el : **files) {
      if (!el.is_object()) return err("payload file is not an object");
      QueuedFile f;
      auto name = required_string(el, "name");
      if (!name) return err(name.error());
      auto bytes = required_string(el, "bytes_base64");
      if (!bytes) return err(bytes.error());
      auto caption = optional_string(el, "caption");
      if (!caption) return err(caption.error());
      f.name = std::move(*name);
      f.bytes_base64 = std::move(*bytes);
      f.caption = std::move(*caption);
      out.files.push_back(std::move(f));
    }
  }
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
