// Decks, their slides and playback state, and the deck folder that holds them: "deck.json",
// "state.json" and the slide files. Readers never fail (whatever goes wrong gives none); writers
// replace each file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

enum class DeckKind { Image, ImageSet, Document, ArtifactCard, Video, Audio, Mixed };
enum class SlideKind { Image, Page, Card, Video, Media };

std::string_view deck_kind_word(DeckKind k);
std::optional<DeckKind> deck_kind_from_word(std::string_view w);
std::string_view slide_kind_word(SlideKind k);
std::optional<SlideKind> slide_kind_from_word(std::string_view w);

struct Slide {
  std::uint32_t index = 0;
  SlideKind kind = SlideKind::Image;
  std::string file;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> mime;
  friend bool operator==(const Slide&, const Slide&) = default;
};

struct Deck {
  std::uint32_t version = 1;
  std::string id;
  DeckKind kind = DeckKind::Image;
  std::string title;
  std::string theme = "dark";
  bool notes = true;
  std::vector<Slide> pages;
  friend bool operator==(const Deck&, const Deck&) = default;
};

struct CastState {
  std::uint32_t version = 1;
  std::uint32_t page = 1;
  std::uint64_t rev = 0;
  bool blackout = false;
  std::uint64_t updated_at = 0;
  friend bool operator==(const CastState&, const CastState&) = default;
};

Result<Deck, std::string> read_deck(std::string_view text);
Result<Deck, std::string> read_deck_value(const nlohmann::json& v);
nlohmann::ordered_json deck_json(const Deck& d);
std::string write_deck_text(const Deck& d);
Result<CastState, std::string> read_cast_state_text(std::string_view text);
nlohmann::ordered_json cast_state_json(const CastState& s);

// The deck store. `base` is the cast folder, `name` the deck id (a folder name directly inside
// it; an id that would leave the folder is refused).
// A path inside the deck folder and the bytes to store there (borrowed for the write).
using DeckFile = std::pair<std::string, std::string_view>;
Result<void, Error> write_deck(const std::filesystem::path& base, std::string_view name, const Deck& deck,
                               const std::vector<DeckFile>& files);
std::optional<Deck> load_deck(const std::filesystem::path& base, std::string_view name);
std::optional<CastState> read_cast_state(const std::filesystem::path& base, std::string_view name);
Result<void, Error> write_cast_state(const std::filesystem::path& base, std::string_view name, const CastState& state);
// A receiver window's change of the playback state: under the state file's lock (the control
// routine and other receivers write it too) the state is read, `state` takes the page and blackout
// given and a revision past both the file's and `state.rev`, and is written; the written state
// comes back.
Result<CastState, Error> write_receiver_cast_state(const std::filesystem::path& base, std::string_view name,
                                                   CastState state);
// The path of a deck's "state.json", its folder made when missing; an unsafe id is refused.
Result<std::filesystem::path, Error> cast_state_file(const std::filesystem::path& base, std::string_view name);
Result<void, Error> write_slide_file(const std::filesystem::path& base, std::string_view name, std::string_view rel,
                                     std::string_view bytes);
std::optional<std::string> read_slide_file(const std::filesystem::path& base, std::string_view name,
                                           std::uint32_t page);
std::optional<std::string> latest_deck_dir(const std::filesystem::path& base);

// A path inside a deck folder from a relative name given by a record or a peer: none when it is
// absolute or climbs out ("..").
std::optional<std::filesystem::path> inside_deck(const std::filesystem::path& deck_folder, std::string_view rel);

}  // namespace veknative::cast
