#include "cast/deck.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 7> kDeckKindWords = {"image", "image-set", "document", "artifact-card",
                                                            "video", "audio",     "mixed"};
constexpr std::array<std::string_view, 5> kSlideKindWords = {"image", "page", "card", "video", "media"};

Result<Slide, std::string> read_slide_value(const Json& v) {
  FieldReader r(v, "Slide");
  Slide s;
  s.index = r.u32("index");
  s.kind = static_cast<SlideKind>(r.word("kind", kSlideKindWords));
  s.file = r.text("file");
  s.title = r.opt_text("title");
  s.notes = r.opt_text("notes");
  s.width = r.opt_u32("width");
  s.height = r.opt_u32("height");
  s.mime = r.opt_text("mime");
  VEK_TRY(r.finish());
  return s;
}

OrderedJson slide_json(const Slide& s) {
  OrderedJson o = OrderedJson::object();
  o["index"] = s.index;
  o["kind"] = slide_kind_word(s.kind);
  o["file"] = s.file;
  if (s.title) o["title"] = *s.title;
  if (s.notes) o["notes"] = *s.notes;
  if (s.width) o["width"] = *s.width;
  if (s.height) o["height"] = *s.height;
  if (s.mime) o["mime"] = *s.mime;
  return o;
}

std::optional<std::string> read_deck_whole(const fs::path& p) {
  auto bytes = read_store_bytes(p);
  if (!bytes || !bytes->has_value()) return std::nullopt;
  return std::move(**bytes);
}

Result<fs::path, Error> deck_folder(const fs::path& base, std::string_view name) {
  if (!is_safe_deck_id(name)) return vek::wire::err(Error(fmt::format("invalid deck id {}", name)));
  return base / std::string(name);
}

Result<void, Error> make_parents(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return vek::wire::err(Error(ec.message()));
  return {};
}
}  // namespace

std::string_view deck_kind_word(DeckKind k) { return kDeckKindWords[static_cast<std::size_t>(k)]; }
std::optional<DeckKind> deck_kind_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kDeckKindWords.size(); ++i)
    if (kDeckKindWords[i] == w) return static_cast<DeckKind>(i);
  return std::nullopt;
}
std::string_view slide_kind_word(SlideKind k) { return kSlideKindWords[static_cast<std::size_t>(k)]; }
std::optional<SlideKind> slide_kind_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kSlideKindWords.size(); ++i)
    if (kSlideKindWords[i] == w) return static_cast<SlideKind>(i);
  return std::nullopt;
}

Result<Deck, std::string> read_deck_value(const Json& v) {
  FieldReader r(v, "Deck");
  Deck d;
  d.version = r.u32("version");
  d.id = r.text("id");
  d.kind = static_cast<DeckKind>(r.word("kind", kDeckKindWords));
  d.title = r.text("title");
  d.theme = r.text("theme");
  d.notes = r.boolean("notes");
  d.pages = r.list<Slide>("pages", read_slide_value);
  VEK_TRY(r.finish());
  return d;
}

Result<Deck, std::string> read_deck(std::string_view text) { return read_record_text<Deck>(text, read_deck_value); }

OrderedJson deck_json(const Deck& d) {
  OrderedJson o = OrderedJson::object();
  o["version"] = d.version;
  o["id"] = d.id;
  o["kind"] = deck_kind_word(d.kind);
  o["title"] = d.title;
  o["theme"] = d.theme;
  o["notes"] = d.notes;
  OrderedJson pages = OrderedJson::array();
  for (const auto& s : d.pages) pages.push_back(slide_json(s));
  o["pages"] = std::move(pages);
  return o;
}

std::string write_deck_text(const Deck& d) { return indented(deck_json(d)); }

Result<CastState, std::string> read_cast_state_text(std::string_view text) {
  return read_record_text<CastState>(text, [](const Json& v) -> Result<CastState, std::string> {
    FieldReader r(v, "CastState");
    CastState s;
    s.version = r.u32("version");
    s.page = r.u32("page");
    s.rev = r.u64("rev");
    s.blackout = r.boolean("blackout");
    s.updated_at = r.u64("updated_at");
    VEK_TRY(r.finish());
    return s;
  });
}

OrderedJson cast_state_json(const CastState& s) {
  OrderedJson o = OrderedJson::object();
  o["version"] = s.version;
  o["page"] = s.page;
  o["rev"] = s.rev;
  o["blackout"] = s.blackout;
  o["updated_at"] = s.updated_at;
  return o;
}

std::optional<fs::path> inside_deck(const fs::path& deck_folder, std::string_view rel) {
  fs::path p(std::string{rel});
  if (rel.empty() || p.is_absolute() || p.has_root_name()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return deck_folder / p;
}

Result<void, Error> write_deck(const fs::path& base, std::string_view name, const Deck& deck,
                               const std::vector<DeckFile>& files) {
  auto folder = VEK_TRY(deck_folder(base, name));
  const fs::path& dir = folder;
  if (auto made = make_cast_folders(dir / "pages"); !made)
    return vek::wire::err(made.error().context(fmt::format("create cast dir {}", dir.string())));
  for (const auto& [rel, bytes] : files) {
    auto target = inside_deck(dir, rel);
    if (!target) return vek::wire::err(Error(fmt::format("invalid deck file {}", rel)));
    if (auto made = make_parents(*target); !made) return made;
    if (auto wrote = write_deck_file(*target, bytes); !wrote) return wrote;
  }
  if (auto wrote = write_deck_file(dir / "deck.json", write_deck_text(deck)); !wrote) return wrote;

  // Bring the playback state in line with the deck. The control routine and receiver windows
  // write the same file, so the read and the rewrite hold its lock.
  auto lock = VEK_TRY(lock_store_file(dir / "state.json"));
  std::uint32_t n = deck.pages.empty() ? 1u : static_cast<std::uint32_t>(deck.pages.size());
  auto state = read_cast_state(base, name);
  if (!state) return write_cast_state(base, name, CastState{1, 1, 0, false, now_secs()});
  if (state->page > n) {
    CastState clamped = *state;
    clamped.page = n;
    return write_cast_state(base, name, clamped);
  }
  return {};
}

std::optional<Deck> load_deck(const fs::path& base, std::string_view name) {
  if (!is_safe_deck_id(name)) return std::nullopt;
  auto text = read_deck_whole(base / std::string(name) / "deck.json");
  if (!text) return std::nullopt;
  auto deck = read_deck(*text);
  if (!deck) return std::nullopt;
  return std::move(deck).value();
}

std::optional<CastState> read_cast_state(const fs::path& base, std::string_view name) {
  if (!is_safe_deck_id(name)) return std::nullopt;
  auto text = read_deck_whole(base / std::string(name) / "state.json");
  if (!text) return std::nullopt;
  auto state = read_cast_state_text(*text);
  if (!state) return std::nullopt;
  return state.value();
}

Result<fs::path, Error> cast_state_file(const fs::path& base, std::string_view name) {
  auto folder = VEK_TRY(deck_folder(base, name));
  VEK_TRY(make_cast_folders(folder));
  return folder / "state.json";
}

Result<void, Error> write_cast_state(const fs::path& base, std::string_view name, const CastState& state) {
  auto path = VEK_TRY(cast_state_file(base, name));
  return write_deck_file(path, indented(cast_state_json(state)));
}

Result<CastState, Error> write_receiver_cast_state(const fs::path& base, std::string_view name, CastState state) {
  auto path = VEK_TRY(cast_state_file(base, name));
  auto lock = VEK_TRY(lock_store_file(path));
  const auto on_disk = read_cast_state(base, name);
  state.rev = std::max<std::uint64_t>(state.rev, on_disk ? on_disk->rev : 0) + 1;
  VEK_TRY(write_deck_file(path, indented(cast_state_json(state))));
  return state;
}

Result<void, Error> write_slide_file(const fs::path& base, std::string_view name, std::string_view rel,
                                     std::string_view bytes) {
  auto folder = VEK_TRY(deck_folder(base, name));
  auto target = inside_deck(folder, rel);
  if (!target) return vek::wire::err(Error(fmt::format("invalid deck file {}", rel)));
  if (auto made = make_parents(*target); !made) return made;
  return write_deck_file(*target, bytes);
}

std::optional<std::string> read_slide_file(const fs::path& base, std::string_view name, std::uint32_t page) {
  auto deck = load_deck(base, name);
  if (!deck) return std::nullopt;
  for (const auto& s : deck->pages) {
    if (s.index != page) continue;
    auto target = inside_deck(base / std::string(name), s.file);
    if (!target) return std::nullopt;
    return read_deck_whole(*target);
  }
  return std::nullopt;
}

std::optional<std::string> latest_deck_dir(const fs::path& base) {
  std::error_code ec;
  fs::directory_iterator it(base, ec), end;
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  std::optional<fs::file_time_type> best_time;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    auto t = fs::last_write_time(it->path() / "deck.json", e2);
    if (e2) continue;
    if (!best_time || t > *best_time) {
      best_time = t;
      best = it->path().filename().string();
    }
  }
  return best;
}

}  // namespace veknative::cast
