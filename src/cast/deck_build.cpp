#include "cast/deck_build.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fixed_texts.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t at) {
  return le16(b, at) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::string_view b) {
  std::size_t i = 2;
  while (i + 9 < b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(b[i + 1]);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    std::size_t len = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      std::uint32_t h = (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6]);
      std::uint32_t w = (static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]);
      if (w == 0 || h == 0) return std::nullopt;
      return std::pair(w, h);
    }
    if (len < 2) return std::nullopt;
    i += 2 + len;
  }
  return std::nullopt;
}

std::string deck_title_of(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty()) return std::string(fixed_texts::kPicture);
  std::string stem = path.stem().string();
  return stem.empty() ? name : stem;
}

}  // namespace

std::optional<std::string> picture_format(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (b.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::string_view b) {
  auto fmt = picture_format(b);
  if (fmt == "png" && b.size() >= 24 && b.substr(12, 4) == "IHDR") {
    std::uint32_t w = be32(b, 16), h = be32(b, 20);
    if (w && h) return std::pair(w, h);
  } else if (fmt == "jpg") {
    return jpeg_size(b);
  } else if (fmt == "gif" && b.size() >= 10) {
    std::uint32_t w = le16(b, 6), h = le16(b, 8);
    if (w && h) return std::pair(w, h);
  } else if (fmt == "webp" && b.size() >= 30) {
    std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") return std::pair(le24(b, 24) + 1, le24(b, 27) + 1);
    if (chunk == "VP8L" && b.size() >= 25) {
      std::uint32_t bits = le16(b, 21) | (le16(b, 23) << 16);
      return std::pair((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8 ") return std::pair(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  } else if (b.size() >= 26 && b.starts_with("BM")) {
    std::int32_t w = static_cast<std::int32_t>(le16(b, 18) | (le16(b, 20) << 16));
    std::int32_t h = static_cast<std::int32_t>(le16(b, 22) | (le16(b, 24) << 16));
    if (w > 0 && h != 0) return std::pair(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h));
  }
  return std::nullopt;
}

Result<PageImage, Error> thumbnail_for_path(const std::filesystem::path& path) {
  auto bytes = read_store_bytes(path);
  if (!bytes || !bytes->has_value()) {
    std::string cause = bytes                          ? "No such file or directory"
                        : bytes.error().causes.empty() ? ""
                                                       : bytes.error().causes[0];
    return vek::wire::err(Error(fmt::format("read {}", path.string()), {cause}));
  }
  PageImage p;
  std::string ext = base::ascii_lower(path.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  p.ext = (ext == "png" || ext == "jpg" || ext == "gif" || ext == "jpeg" || ext == "webp") ? ext : "png";
  p.title = deck_title_of(path);
  p.bytes = std::move(**bytes);
  if (auto size = picture_size(p.bytes)) {
    p.width = size->first;
    p.height = size->second;
  }
  return p;
}

Result<RenderBody, std::string> read_render_body(std::string_view text) {
  return read_record_text<RenderBody>(text, [](const Json& v) -> Result<RenderBody, std::string> {
    FieldReader r(v, "RenderBody");
    RenderBody b{r.text("markdown"), r.opt_text("displayId"), r.opt_text("title")};
    VEK_TRY(r.finish());
    return b;
  });
}

Result<CreateMediaBody, std::string> read_create_media_body(std::string_view text) {
  return read_record_text<CreateMediaBody>(text, [](const Json& v) -> Result<CreateMediaBody, std::string> {
    FieldReader r(v, "CreateMediaBody");
    CreateMediaBody b{r.text("name"), r.text("data"), r.opt_text("displayId"), r.opt_text("title")};
    VEK_TRY(r.finish());
    return b;
  });
}

namespace {
// Where the text of the top-level member "data" lies in a JSON object (the span between its
// quotes), when neither its key nor its text holds an escape and the text is one the reader would
// take as it stands: UTF-8 without control characters. None for anything else: the caller then
// reads the body whole, and the strict reader judges it.
std::optional<std::pair<std::size_t, std::size_t>> top_level_data_span(std::string_view t) {
  std::size_t i = 0;
  auto space = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  auto at = [&](char c) { return i < t.size() && t[i] == c; };
  // From the opening quote to past the closing one; `escaped` tells whether a "\\" came inside.
  auto skip_string = [&](bool& escaped) {
    escaped = false;
    for (++i; i < t.size(); ++i) {
      if (t[i] == '\\') {
        escaped = true;
        ++i;
      } else if (t[i] == '"') {
        ++i;
        return true;
      }
    }
    return false;
  };
  auto skip_value = [&] {
    bool escaped = false;
    if (at('"')) return skip_string(escaped);
    if (at('{') || at('[')) {
      std::size_t depth = 0;
      while (i < t.size()) {
        char c = t[i];
        if (c == '"') {
          if (!skip_string(escaped)) return false;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) {
          ++i;
          return true;
        }
        ++i;
      }
      return false;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}') ++i;
    return true;
  };
  space();
  if (!at('{')) return std::nullopt;
  ++i;
  for (;;) {
    space();
    if (!at('"')) return std::nullopt;
    std::size_t key_at = i + 1;
    bool escaped = false;
    if (!skip_string(escaped)) return std::nullopt;
    bool is_data = !escaped && t.substr(key_at, i - 1 - key_at) == "data";
    space();
    if (!at(':')) return std::nullopt;
    ++i;
    space();
    if (is_data && at('"')) {
      std::size_t from = i + 1;
      if (!skip_string(escaped) || escaped) return std::nullopt;
      std::string_view text = t.substr(from, i - 1 - from);
      bool plain = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
      if (!plain || !base::utf8_valid(text)) return std::nullopt;
      return std::pair{from, i - 1};
    }
    if (!skip_value()) return std::nullopt;
    space();
    if (!at(',')) return std::nullopt;
    ++i;
  }
}
}  // namespace

Result<CreateMediaBody, std::string> take_create_media_body(std::string& text) {
  auto span = top_level_data_span(text);
  if (!span) return read_create_media_body(std::string_view(text));
  auto [from, to] = *span;
  std::string rest;
  rest.reserve(text.size() - (to - from));
  rest.append(text, 0, from).append(text, to, std::string::npos);
  auto body = read_create_media_body(rest);
  if (!body) return body;
  // The text of `data` moves to the front of the body's buffer, which then becomes `data`.
  std::memmove(text.data(), text.data() + from, to - from);
  text.resize(to - from);
  body->data = std::move(text);
  text.clear();
  return body;
}

std::string page_file_name(std::size_t index, std::string_view ext) {
  std::string e = base::ascii_lower(ext);
  // Only a plain extension names a file; anything else is stored as png.
  bool plain = !e.empty() && e.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  return fmt::format("pages/{:04}.{}", index, plain ? e : "png");
}

Result<Deck, Error> deck_from_pages(const std::filesystem::path& base, std::string_view id,
                                    const std::vector<PageImage>& pages, const std::optional<std::string>& title) {
  if (pages.empty()) return vek::wire::err(Error("a cast deck needs at least one page"));
  Deck deck;
  deck.id = std::string(id);
  std::vector<DeckFile> files;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& p = pages[i];
    Slide s;
    s.index = static_cast<std::uint32_t>(i + 1);
    s.kind = SlideKind::Image;
    s.file = page_file_name(i + 1, p.ext);
    s.title = p.title;
    s.width = p.width;
    s.height = p.height;
    files.emplace_back(s.file, p.bytes);
    deck.pages.push_back(std::move(s));
  }
  deck.title = title ? *title : fmt::format(fixed_texts::kCastOfPages, deck.pages.size());
  deck.kind = deck.pages.size() == 1 ? DeckKind::Image : DeckKind::ImageSet;
  VEK_TRY(write_deck(base, id, deck, files));
  return deck;
}

Result<NewDeck, Error> deck_from_images(const std::filesystem::path& base, const std::vector<PageImage>& pages,
                                        const std::optional<std::string>& title) {
  auto id = VEK_TRY(deck_dir(base));
  NewDeckFolder folder(base, id);
  auto deck = VEK_TRY(deck_from_pages(base, id, pages, title));
  folder.keep();
  return NewDeck{std::move(id), std::move(deck)};
}

Result<NewDeck, Error> deck_from_cli(const std::filesystem::path& base, const std::vector<std::filesystem::path>& paths,
                                     const std::optional<std::string>& title) {
  if (paths.empty()) return vek::wire::err(Error("--cast needs at least one image"));
  std::vector<PageImage> pages;
  for (const auto& p : paths) {
    auto page = VEK_TRY(thumbnail_for_path(p));
    pages.push_back(std::move(page));
  }
  return deck_from_images(base, pages, title);
}

Result<NewDeck, Error> deck_from_upload(const std::filesystem::path& base, const IngestedUpload& upload) {
  auto id = VEK_TRY(deck_dir(base));
  NewDeckFolder folder(base, id);
  if (!upload.media) {
    auto deck = VEK_TRY(deck_from_pages(base, id, upload.pages, upload.title));
    folder.keep();
    return NewDeck{std::move(id), std::move(deck)};
  }
  const UploadMedia& m = *upload.media;
  Slide s;
  s.index = 1;
  s.kind = SlideKind::Media;
  s.file = m.file;
  s.title = upload.title;
  s.mime = m.mime;
  Deck deck;
  deck.id = id;
  deck.kind = upload.kind;
  deck.title = upload.title;
  deck.notes = false;
  deck.pages.push_back(std::move(s));
  VEK_TRY(write_deck(base, id, deck, {{m.file, m.data}}));
  folder.keep();
  return NewDeck{std::move(id), std::move(deck)};
}

Result<Deck, Error> write_document_map(const std::filesystem::path& base, std::string_view id, std::string_view text,
                                       std::string_view title, const DocumentMap& map) {
  if (!is_safe_deck_id(id)) return vek::wire::err(Error(fmt::format("invalid deck id {}", id)));
  Deck deck;
  deck.id = std::string(id);
  deck.kind = DeckKind::Document;
  deck.title = std::string(title);
  for (std::size_t i = 0; i < map.ranges.size(); ++i)
    deck.pages.push_back(document_slide(static_cast<std::uint32_t>(i + 1), map.ranges[i]));
  std::filesystem::path dir = base / std::string(id);
  if (auto made = make_cast_folders(dir / "pages"); !made)
    return vek::wire::err(made.error().context(fmt::format("create cast dir {}", dir.string())));
  auto text_file = inside_deck(dir, map.file);
  if (!text_file) return vek::wire::err(Error(fmt::format("invalid deck file {}", map.file)));
  VEK_TRY(write_deck_file(*text_file, text));
  VEK_TRY(write_deck_file(dir / "document.json", indented(document_map_json(map))));
  VEK_TRY(write_deck(base, id, deck, {}));
  // Pages drawn from an earlier text of this deck are dropped; readers draw them afresh.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir / "pages", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rm;
    std::filesystem::remove_all(it->path(), rm);
  }
  return deck;
}

namespace {
Result<DocumentMap, Error> paginate(std::string_view text, std::string_view title, const PageRenderer& renderer) {
  auto ranges = document_pages(text, title, kDocumentBudget, renderer);
  if (!ranges) return vek::wire::err(Error(ranges.error()));
  DocumentMap map;
  map.title = std::string(title);
  map.ranges = std::move(ranges).value();
  map.bytes = text.size();
  return map;
}
}  // namespace

Result<Deck, Error> deck_from_document(const std::filesystem::path& base, std::string_view id, std::string_view text,
                                       std::string_view title, const PageRenderer& renderer) {
  auto map = VEK_TRY(paginate(text, title, renderer));
  return write_document_map(base, id, text, title, map);
}

Result<NewDeck, Error> deck_from_document_dir(const std::filesystem::path& base, std::string_view text,
                                              std::string_view title, const PageRenderer& renderer) {
  auto map = VEK_TRY(paginate(text, title, renderer));
  auto id = VEK_TRY(deck_dir(base));
  NewDeckFolder folder(base, id);
  auto deck = VEK_TRY(write_document_map(base, id, text, title, map));
  folder.keep();
  return NewDeck{std::move(id), std::move(deck)};
}

}  // namespace veknative::cast
