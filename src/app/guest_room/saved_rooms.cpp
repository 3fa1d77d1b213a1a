// Reading collab-guest.json: the current form (version 1, "rooms") and the older single-room form.
// What cannot be read is kept aside, never dropped, so that the next rewrite loses no room.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/guest_room/state.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"

namespace veknative::app {

namespace {

std::optional<std::string> file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

std::optional<GuestRoom> load_legacy_guest_room(const std::filesystem::path& file) {
  auto text = file_text(file);
  if (!text) return std::nullopt;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto base = text_of("roomBase"), slug = text_of("slug"), cookie = text_of("cookie");
  if (!base || !slug || !cookie) return std::nullopt;
  GuestRoom room;
  room.room_base = std::move(*base);
  room.slug = std::move(*slug);
  room.cookie = std::move(*cookie);
  return room;
}

SavedGuestRooms read_saved_guest_rooms(const std::filesystem::path& file) {
  SavedGuestRooms out;
  auto read = file_text(file);
  if (!read) return out;
  const std::string& text = *read;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    out.unreadable = !text.empty();
    // Named once; the rooms it listed are not shown, and the file is set aside (never rewritten)
    // when the list is next saved.
    if (out.unreadable && base::first_report(file.string(), "not a JSON object"))
      base::logger("VEKNative::collab")
          ->warn(
              "collab: cannot read {}: not a JSON object; the joined rooms it lists are not shown and the file is set "
              "aside, never rewritten",
              base::log_escape(file.string()));
    return out;
  }
  std::vector<const nlohmann::json*> candidates;
  if (auto it = doc.find("rooms"); it != doc.end() && it->is_array()) {
    for (const auto& room : *it) candidates.push_back(&room);
  } else if (doc.contains("roomBase")) {
    candidates.push_back(&doc);
  } else if (doc.contains("rooms")) {
    out.unreadable = true;  // "rooms" of another kind: the file is not ours to rewrite
  }
  for (const auto* c : candidates) {
    auto text_of = [&](const char* key) -> const nlohmann::json* {
      if (!c->is_object()) return nullptr;
      auto it = c->find(key);
      return it != c->end() && it->is_string() ? &*it : nullptr;
    };
    auto base = text_of("roomBase"), slug = text_of("slug"), cookie = text_of("cookie");
    if (!base || !slug || !cookie) {
      out.unread.push_back(c->dump());
      continue;
    }
    GuestRoom room;
    room.room_base = base->get<std::string>();
    room.slug = slug->get<std::string>();
    room.cookie = cookie->get<std::string>();
    if (auto t = text_of("title")) room.title = t->get<std::string>();
    if (auto t = text_of("tier")) room.tier = t->get<std::string>();
    if (auto t = text_of("role")) room.role = t->get<std::string>();
    if (auto it = c->find("lastSeenMs"); it != c->end() && it->is_number_unsigned())
      room.last_seen_ms = it->get<std::uint64_t>();
    out.rooms.push_back(std::move(room));
  }
  return out;
}

std::vector<GuestRoom> read_guest_rooms(const std::filesystem::path& file) {
  return read_saved_guest_rooms(file).rooms;
}

}  // namespace veknative::app
