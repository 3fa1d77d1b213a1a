#include "base/preferences.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "base/strict_json.hpp"

namespace veknative::base {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kKeys[] = {"crop",         "fullscreen", "sidebar_width", "right_panel_width", "create_reasoning",
                                 "no_gradients", "keep_awake"};
constexpr const char* kChordKeys[] = {"command", "alt", "shift", "key"};

// What a stored value is, in words, for the reason a file does not read.
std::string_view kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "true or false";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "a record";
    default: return "a number";
  }
}

Result<bool> read_bool(const json& v, const char* what) {
  if (!v.is_boolean()) return err(fmt::format("\"{}\" holds {} where true or false belongs", what, kind_of(v)));
  return v.get<bool>();
}

Result<Shortcut> shortcut_from_json(const json& v, const char* what) {
  std::vector<const json*> vals(4, nullptr);
  if (v.is_object()) {
    for (int k = 0; k < 4; ++k) {
      auto it = v.find(kChordKeys[k]);
      if (it == v.end()) return err(fmt::format("the shortcut \"{}\" lacks its \"{}\"", what, kChordKeys[k]));
      vals[k] = &*it;
    }
  } else if (v.is_array()) {
    if (v.size() != 4) return err(fmt::format("the shortcut \"{}\" holds {} values where 4 belong", what, v.size()));
    for (int k = 0; k < 4; ++k) vals[k] = &v[k];
  } else {
    return err(fmt::format("\"{}\" holds {} where a shortcut belongs", what, kind_of(v)));
  }
  Shortcut s;
  s.command = VEK_TRY(read_bool(*vals[0], what));
  s.alt = VEK_TRY(read_bool(*vals[1], what));
  s.shift = VEK_TRY(read_bool(*vals[2], what));
  if (!vals[3]->is_string())
    return err(fmt::format("the key of the shortcut \"{}\" is {}, not a text", what, kind_of(*vals[3])));
  s.key = vals[3]->get<std::string>();
  return s;
}

Result<KeepAwakeMode> keep_awake_from_json(const json& v) {
  std::string word;
  if (v.is_string()) {
    word = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    word = v.begin().key();
  } else {
    return err(fmt::format("\"keep_awake\" holds {} where \"off\", \"working\" or \"always\" belongs", kind_of(v)));
  }
  if (word == "off") return KeepAwakeMode::Off;
  if (word == "working") return KeepAwakeMode::Working;
  if (word == "always") return KeepAwakeMode::Always;
  return err(fmt::format("\"keep_awake\" names no mode this program knows: \"{}\"", word));
}

const char* keep_awake_word(KeepAwakeMode m) {
  switch (m) {
    case KeepAwakeMode::Off: return "off";
    case KeepAwakeMode::Always: return "always";
    case KeepAwakeMode::Working: break;
  }
  return "working";
}

// Width as the nearest 32-bit float.
Result<float> read_width(const json& v, const char* what) {
  if (!v.is_number()) return err(fmt::format("\"{}\" holds {} where a number belongs", what, kind_of(v)));
  return static_cast<float>(v.get<double>());
}

// A float written with its shortest decimal form (272 → 272.0, 0.1f → 0.1); null when not finite.
json width_json(float f) {
  if (!std::isfinite(f)) return nullptr;
  return std::strtod(fmt::format("{}", f).c_str(), nullptr);
}

Status apply_field(Preferences& p, int index, const json& v) {
  switch (index) {
    case 0: p.crop = VEK_TRY(shortcut_from_json(v, "crop")); return {};
    case 1: p.fullscreen = VEK_TRY(shortcut_from_json(v, "fullscreen")); return {};
    case 2:
    case 3: (index == 2 ? p.sidebar_width : p.right_panel_width) = VEK_TRY(read_width(v, kKeys[index])); return {};
    case 4:
      if (v.is_null()) {
        p.create_reasoning.reset();
      } else if (v.is_string()) {
        p.create_reasoning = v.get<std::string>();
      } else {
        return err(fmt::format("\"create_reasoning\" holds {} where a text or null belongs", kind_of(v)));
      }
      return {};
    case 5: p.no_gradients = VEK_TRY(read_bool(v, "no_gradients")); return {};
    default: p.keep_awake = VEK_TRY(keep_awake_from_json(v)); return {};
  }
}

const char* const kAppearanceWords[] = {"dark", "light", "system"};

// The window's look: "language", "appearance" and "font_size", and the "runtime_mirror", read only
// in the object form.
Status apply_look(Preferences& p, const json& doc) {
  if (auto it = doc.find("language"); it != doc.end()) {
    if (!it->is_string() || (*it != "en" && *it != "zh")) return err("language: expected \"en\" or \"zh\"");
    p.language = it->get<std::string>();
  }
  if (auto it = doc.find("appearance"); it != doc.end()) {
    if (!it->is_string()) return err("appearance: expected a word");
    for (std::uint8_t k = 0; k < 3; ++k)
      if (*it == kAppearanceWords[k]) p.appearance = k;
    if (!p.appearance) return err("appearance: unknown word");
  }
  if (auto it = doc.find("font_size"); it != doc.end()) {
    if (!it->is_number_integer() || text_size_within(it->get<std::int64_t>()) != it->get<std::int64_t>())
      return err("font_size: expected a size from 12 to 20");
    p.font_size = static_cast<std::uint16_t>(it->get<std::int64_t>());
  }
  if (auto it = doc.find("runtime_mirror"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return err("runtime_mirror: expected a text");
    p.runtime_mirror = it->get<std::string>();
  }
  return {};
}

std::optional<Preferences> read_file_record(const fs::path& path) {
  auto read = read_preferences_file(path);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace

Preferences default_preferences() { return Preferences{}; }

Result<std::optional<Preferences>> read_preferences_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::optional<Preferences>();
  if (!fs::is_regular_file(file, ec)) return err("not a regular file");
  auto text = VEK_TRY(base::read_file(file));
  auto prefs = VEK_TRY(preferences_from_json(text));
  return std::optional<Preferences>(std::move(prefs));
}

Result<Preferences> preferences_from_json(std::string_view text) {
  // A key repeated in the record, a chord or the keep-awake object makes the text unreadable
  // (nlohmann would keep the last one silently); unknown values are skipped whole, unchecked.
  struct Frame {
    bool object = false;
    bool checked = false;
    std::set<std::string> keys;
    std::string pending_key;
    std::size_t count = 0;  // values seen so far in an array
  };
  std::vector<Frame> frames;
  bool repeated = false;
  auto container_checked = [&]() {
    if (frames.empty()) return true;
    if (frames.size() != 1 || !frames[0].checked) return false;
    const Frame& parent = frames[0];
    if (parent.object)
      return parent.pending_key == "crop" || parent.pending_key == "fullscreen" || parent.pending_key == "keep_awake";
    return parent.count == 0 || parent.count == 1 || parent.count == 6;
  };
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        Frame f;
        f.object = event == json::parse_event_t::object_start;
        f.checked = container_checked();
        if (!frames.empty() && !frames.back().object) ++frames.back().count;
        frames.push_back(std::move(f));
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case json::parse_event_t::key:
        if (!frames.empty()) {
          Frame& f = frames.back();
          f.pending_key = parsed.get<std::string>();
          if (f.checked && !f.keys.insert(f.pending_key).second) repeated = true;
        }
        break;
      case json::parse_event_t::value:
        if (!frames.empty() && !frames.back().object) ++frames.back().count;
        break;
    }
    return true;
  };
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return err("parse preferences: the file is empty");
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return err(fmt::format("parse preferences: {}", json_error_in_words(e.what())));
  }
  if (repeated) return err("parse preferences: a setting is written twice");

  Preferences p = default_preferences();
  if (doc.is_object()) {
    for (int k = 0; k < 7; ++k) {
      auto it = doc.find(kKeys[k]);
      if (it == doc.end()) continue;
      VEK_TRY(apply_field(p, k, *it));
    }
    VEK_TRY(apply_look(p, doc));
  } else if (doc.is_array()) {
    if (doc.size() > 7)
      return err(fmt::format("the list of settings holds {} values where 7 belong at most", doc.size()));
    // The reason says the file is a list, and which of its values was read as which setting.
    for (std::size_t k = 0; k < doc.size(); ++k)
      if (auto applied = apply_field(p, static_cast<int>(k), doc[k]); !applied)
        return err(fmt::format("the file holds a list of settings; its value {}, read as \"{}\": {}", k + 1, kKeys[k],
                               applied.error()));
  } else {
    return err(fmt::format("the file holds {} where a record of settings belongs", kind_of(doc)));
  }
  return p;
}

std::string preferences_to_json(const Preferences& p) {
  auto chord = [](const Shortcut& s) {
    nlohmann::ordered_json j;
    j["command"] = s.command;
    j["alt"] = s.alt;
    j["shift"] = s.shift;
    j["key"] = s.key;
    return j;
  };
  nlohmann::ordered_json j;
  j["crop"] = chord(p.crop);
  j["fullscreen"] = chord(p.fullscreen);
  j["sidebar_width"] = width_json(p.sidebar_width);
  j["right_panel_width"] = width_json(p.right_panel_width);
  j["create_reasoning"] = p.create_reasoning ? nlohmann::ordered_json(*p.create_reasoning) : nullptr;
  j["no_gradients"] = p.no_gradients;
  j["keep_awake"] = keep_awake_word(p.keep_awake);
  if (p.language) j["language"] = *p.language;
  if (p.appearance) j["appearance"] = kAppearanceWords[std::min<std::uint8_t>(*p.appearance, 2)];
  if (p.font_size) j["font_size"] = *p.font_size;
  if (p.runtime_mirror) j["runtime_mirror"] = *p.runtime_mirror;
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

fs::path preferences_file(const fs::path& config_root) {
  if (auto dir = base::settings_dir()) return *dir / "preferences.json";
  return config_root / "preferences.json";
}

std::optional<fs::path> preferences_path() { return preferences_file(base::config_root()); }

Preferences load_preferences() {
  if (auto path = preferences_path()) return load_preferences_from(*path);
  return default_preferences();
}

Preferences load_preferences_from(const fs::path& file) {
  if (auto p = read_file_record(file)) return std::move(*p);
  if (const char* appdata = std::getenv("APPDATA"))
    if (auto p = read_file_record(fs::path(appdata) / kLegacyPreferencesFolder / "preferences.json"))
      return std::move(*p);
  return default_preferences();
}

Status save_preferences(const Preferences& prefs) {
  auto path = preferences_path();
  if (!path) return err("no configuration directory");
  return save_preferences_to(*path, prefs);
}

Status save_preferences_to(const fs::path& file, const Preferences& prefs) {
  fs::path dir = file.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(fmt::format("create {}: {}", dir.string(), ec.message()));
  }
  std::string text;
  try {
    text = preferences_to_json(prefs);
  } catch (const std::exception& e) {
    return err(fmt::format("encode preferences: {}", e.what()));
  }
  return base::atomic_write_file(file, text);
}

}  // namespace veknative::base
