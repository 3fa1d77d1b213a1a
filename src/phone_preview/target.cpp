// Reading and writing the phone's choice of source.
#include "phone_preview/target.hpp"

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/strict_json.hpp"

namespace veknative::phone_preview {

namespace {

bool read_id(const nlohmann::json& v, std::uint32_t& out) {
  if (!v.is_number_integer()) return false;  // unsigned numbers are integers too
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > 0xffffffffu) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }
  const auto n = v.get<std::int64_t>();
  if (n < 0 || n > 0xffffffffll) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

std::optional<SelectedTarget> parse_target(std::string_view text) {
  auto doc = base::parse_json_strict(text);
  if (!doc) return std::nullopt;
  const nlohmann::json& v = *doc;
  const nlohmann::json* kind = nullptr;
  if (v.is_object()) {
    auto it = v.find("kind");
    if (it == v.end()) return std::nullopt;
    kind = &*it;
  } else if (v.is_array() && !v.empty()) {
    kind = &v[0];
  } else {
    return std::nullopt;
  }
  if (!kind->is_string()) return std::nullopt;
  if (*kind == "selfApp") return SelfAppTarget{};
  if (*kind != "window") return std::nullopt;
  WindowTarget w;
  bool have_id = false;
  if (v.is_object()) {
    if (auto it = v.find("id"); it != v.end()) {
      if (!read_id(*it, w.id)) return std::nullopt;
      have_id = true;
    }
    if (auto it = v.find("label"); it != v.end()) {
      if (!it->is_string()) return std::nullopt;
      w.label = it->get<std::string>();
    }
  } else {
    if (v.size() > 3) return std::nullopt;
    if (v.size() >= 2) {
      if (!read_id(v[1], w.id)) return std::nullopt;
      have_id = true;
    }
    if (v.size() == 3) {
      if (!v[2].is_string()) return std::nullopt;
      w.label = v[2].get<std::string>();
    }
  }
  if (!have_id) return std::nullopt;
  return w;
}

std::optional<SelectedTarget> read_target_file(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  return parse_target(*text);
}

template <class Json>
Json target_doc(const SelectedTarget& target) {
  Json doc;
  if (const auto* w = std::get_if<WindowTarget>(&target)) {
    doc["kind"] = "window";
    doc["id"] = w->id;
    doc["label"] = w->label;
  } else {
    doc["kind"] = "selfApp";
  }
  return doc;
}

std::string target_file_json(const SelectedTarget& target) {
  return target_doc<nlohmann::ordered_json>(target).dump(2, ' ', false,
                                                         nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json target_json(const SelectedTarget& target) { return target_doc<nlohmann::json>(target); }

}  // namespace veknative::phone_preview
